'use strict';
// Phones reach the right person, in Debian's chromium against the real host: the 0 a spreadsheet
// strips is put back, WhatsApp goes only to a number that has it, and a number reads left to right
// on the card, in the printouts, in the import preview and in the files it is written to.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { hostPerTest, stored, until, savedAfter } = require('./lib/window');
const { ledger } = require('./lib/core');

const t = hostPerTest(undefined, { bodies: true });
function exportDir(h) {
  return path.join(h.home, 'Documents', 'Sorvel');
}
function exported(h, ext) {
  return fs.existsSync(exportDir(h))
    ? fs.readdirSync(exportDir(h)).filter((f) => f.endsWith(ext))
    : [];
}
function links(h) {
  return h
    .calls('xdg-open')
    .map((a) => a[0])
    .filter((u) => u.includes('?text='));
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

// Whether, as laid out on the screen, the text `first` stands left of the text `then` inside the
// element of `selector` whose text holds both: a number read left to right has its first digits
// at the left.
function readsLeftToRight(page, selector, first, then) {
  return page.evaluate(
    ({ selector, first, then }) => {
      const box = [...document.querySelectorAll(selector)].find(
        (el) => el.textContent.includes(first) && el.textContent.includes(then),
      );
      if (!box) return 'no element holds ' + first + ' and ' + then;
      function where(s) {
        const walk = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        for (let n; (n = walk.nextNode());) {
          const at = n.data.indexOf(s);
          if (at < 0) continue;
          const r = document.createRange();
          r.setStart(n, at);
          r.setEnd(n, at + s.length);
          return r.getBoundingClientRect();
        }
        return null;
      }
      const a = where(first);
      const b = where(then);
      if (!a || !b) return 'not in one text: ' + first + ', ' + then;
      return a.right <= b.left + 0.5 && Math.abs(a.top - b.top) < 4;
    },
    { selector, first, then },
  );
}

describe('a phone on the card', () => {
  it('gets back the 0 a spreadsheet stripped, says so once, and its WhatsApp link goes to Israel', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'אבי כהן' },
        { id: 'b', name: 'בני לוי', phone: '050-1111111' },
      ],
      [{ member: 'a', amt: 100 }],
    );
    const page = await t.window(doc);
    await openCard(page, 'אבי כהן');
    const from = page.saves.length;
    await page.fill('#detailPhone', '507772222');
    await page.press('#detailPhone', 'Tab');
    const saved = await savedAfter(page, from);
    assert.equal(saved.members.find((c) => c.id === 'a').phone, '0507772222');
    await until(() => page.locator('#detailPhoneNote').isVisible());
    assert.equal(await page.locator('#detailPhoneNote').textContent(), 'הוספנו 0 בתחילת המספר');
    assert.equal(await page.inputValue('#detailPhone'), '0507772222');

    const before = links(t.host).length;
    await page.click('#cardWhatsapp');
    assert.ok(
      await until(() => links(t.host).length === before + 1),
      'WhatsApp opened through the link route',
    );
    assert.match(links(t.host).at(-1), /^https:\/\/[^?]+\/972507772222\?text=/);

    // Said once: the next card, and this one opened again, say nothing more.
    await openCard(page, 'בני לוי');
    assert.equal(await page.locator('#detailPhoneNote').isVisible(), false);
    await openCard(page, 'אבי כהן');
    assert.equal(await page.locator('#detailPhoneNote').isVisible(), false);

    // A new congregant's landline, typed in the dialog without its 0.
    await page.click('#addMemberBtn');
    await page.locator('#newMemberDlg').waitFor();
    await page.fill('#newMemberName', 'גדי שטרן');
    await page.fill('#newMemberPhone', '2-6234567');
    await page.click('#newMemberAdd');
    await page.locator('#main h2', { hasText: 'גדי שטרן' }).waitFor();
    assert.equal(await page.inputValue('#detailPhone'), '02-6234567');
    assert.equal(await page.locator('#detailPhoneNote').textContent(), 'הוספנו 0 בתחילת המספר');
    assert.ok(
      await until(() => stored(t.host).members.some((c) => c.phone === '02-6234567')),
      'saved with its 0',
    );
    assert.deepEqual(page.errors, []);
  });

  it('offers no WhatsApp to a landline or a number it does not know, and says why', async () => {
    const doc = ledger(
      [
        { id: 'l', name: 'לאה קווית', phone: '03-6123456' },
        { id: 'o', name: 'עובד מוזר', phone: '1-800-123' },
        { id: 'm', name: 'משה נייד', phone: '054 555 1212' },
        { id: 'f', name: 'פרנק מחול', phone: '+1 212 555 1234' },
      ],
      ['l', 'o', 'm', 'f'].map((member, i) => ({ member, amt: 100 + i })),
    );
    const page = await t.window(doc);
    const cases = [
      ['לאה קווית', false, /קווי/, /קווי/],
      ['עובד מוזר', false, /לא זוהה/, /לא זוהה/],
      ['משה נייד', true, null, null],
      ['פרנק מחול', true, null, null],
    ];
    for (const [name, enabled, title, note] of cases) {
      await openCard(page, name);
      assert.equal(await page.isEnabled('#cardWhatsapp'), enabled, name);
      if (title) assert.match(await page.getAttribute('#cardWhatsapp', 'title'), title, name);
      if (note) assert.match(await page.locator('#detailPhoneNote').innerText(), note, name);
      else assert.equal(await page.locator('#detailPhoneNote').isVisible(), false, name);
    }
    // The card and the list write a phone left to right.
    await openCard(page, 'משה נייד');
    assert.equal(await readsLeftToRight(page, '#list .ci small', '054', '1212'), true);

    // The round goes to the mobiles only and says who is left out and why.
    await page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click();
    await page.click('#reminderBtn');
    const how = await page.locator('#reminderHow').textContent();
    assert.match(how, /^2 מתפללים עם יתרה לתשלום וטלפון נייד/);
    assert.match(
      how,
      /2 מתפללים עם יתרה לא ייכללו, כי אין אליהם וואטסאפ: אחד עם טלפון קווי, אחד עם מספר שלא זוהה כנייד/,
    );
    const sent = [];
    for (let i = 0; i < 2; i++) {
      sent.push((await page.locator('#reminderCard b').first().textContent()).split(' · ')[0]);
      const before = links(t.host).length;
      await page.click('#reminderSend');
      assert.ok(await until(() => links(t.host).length === before + 1));
      await page.click('#reminderNext');
    }
    assert.deepEqual(sent, ['פרנק מחול', 'משה נייד']);
    assert.deepEqual(
      links(t.host).map((u) => /\/(\d+)\?text=/.exec(u)[1]),
      ['12125551234', '972545551212'],
    );
    assert.match(await page.locator('#reminderCard').innerText(), /הסבב הסתיים/);
    assert.deepEqual(page.errors, []);
  });
});

describe('a phone in print and in files', () => {
  it("prints the congregant's and the synagogue's phones as one left-to-right run", async () => {
    const doc = ledger(
      [{ id: 'm', name: 'משה נייד', phone: '054 555 1212', addr: 'הרב קוק 12' }],
      [{ member: 'm', amt: 50 }],
    );
    doc.settings.name = 'אוהל משה';
    doc.settings.phone = '+972-2-6234567';
    doc.settings.addr = 'רחוב הנביאים 3';
    const page = await t.window(doc);
    await openCard(page, 'משה נייד');
    function kits() {
      return t.host.calls('browser').filter((a) => a[0].includes('/kit?'));
    }
    await page.click('#cardPrint');
    assert.ok(await until(() => kits().length === 1), 'the statement went to print');
    const kit = await page.context().newPage();
    await kit.goto(kits()[0][0].slice('--app='.length).replace('auto=1&', ''));
    await kit.locator('.to').waitFor();
    assert.equal(
      await readsLeftToRight(kit, '.to span', '054', '1212'),
      true,
      'the congregant in the header',
    );
    assert.equal(
      await readsLeftToRight(kit, '.hd p', '+', '972'),
      true,
      'the synagogue in the header',
    );
    assert.equal(await readsLeftToRight(kit, '.hd p', '972', '6234567'), true);
    await kit.close();
  });

  it('shows a phone left to right in the import preview and puts back its 0', async () => {
    const page = await t.window(ledger([]));
    // As a spreadsheet saves a list: the mobile lost its 0 to a number cell.
    const file =
      '\uFEFFשם,טלפון\r\nלאה גולן,+972-54-111-2222\r\nיעקב כץ,507772222\r\nראובן אברהם,1-800-123\r\n';
    await page.setInputFiles('#importPick', {
      name: 'רשימה.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(file),
    });
    await page.locator('#importDlg').waitFor();
    assert.equal(await readsLeftToRight(page, '#importColumns td', '+', '972'), true);
    assert.equal(await readsLeftToRight(page, '#importColumns td', '972', '2222'), true);
    const sum = await page.locator('#importSum').innerText();
    assert.match(sum, /הוספנו 0 בתחילת המספר בשורה 3/);
    assert.match(sum, /מספר טלפון שלא זוהה יישמר כפי שנכתב בשורה 4/);
    await page.click('#importGo');
    assert.ok(await until(() => stored(t.host).members.length === 3));
    assert.deepEqual(
      stored(t.host).members.map((c) => c.phone),
      ['+972-54-111-2222', '0507772222', '1-800-123'],
    );
    assert.deepEqual(page.errors, []);
  });

  it('writes phones to Word as left-to-right runs, to CSV as text a spreadsheet keeps, and to a workbook read left to right', async () => {
    const doc = ledger([
      { id: 'a', name: 'לאה גולן', phone: '+972-54-111-2222' },
      { id: 'b', name: 'משה נייד', phone: '0507772222' },
    ]);
    doc.settings.phone = '+972-2-6234567';
    const page = await t.window(doc, { tab: '📊 דוחות' });
    await page.click('#exportBtn');
    await page.click('#exportDocx');
    assert.ok(await until(() => exported(t.host, '.docx').length === 1), 'a Word file');
    const word = path.join(exportDir(t.host), exported(t.host, '.docx')[0]);
    const read = JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import docx,json,sys; d=docx.Document(sys.argv[1])\n' +
          'cell=lambda c: {"text": c.text, "p": [p._p.xml for p in c.paragraphs]}\n' +
          'print(json.dumps({"head": [r._r.xml for r in d.paragraphs[1].runs], "t": [[cell(c) for c in r.cells] for r in d.tables[0].rows]}))',
        word,
      ]),
    );
    for (const [row, phone] of [
      [1, '+972-54-111-2222'],
      [2, '0507772222'],
    ]) {
      const c = read.t[row][1];
      assert.equal(c.text, phone);
      assert.doesNotMatch(c.p[0], /<w:rtl\/>/, phone);
      assert.match(c.p[0], /<w:bidi w:val="0"\/>/, phone);
      assert.match(read.t[row][0].p[0], /<w:rtl\/>/, 'the names stay right to left');
    }
    const head = read.head.find((x) => x.includes('6234567'));
    assert.ok(head, JSON.stringify(read.head));
    assert.doesNotMatch(head, /<w:rtl\/>/);

    await page.click('#exportBtn');
    await page.click('#exportCsv');
    assert.ok(await until(() => exported(t.host, '.csv').length === 1), 'a CSV file');
    const csv = path.join(exportDir(t.host), exported(t.host, '.csv')[0]);
    // The spreadsheet's own reading of the file: LibreOffice converts it to a workbook.
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-phones-'));
    try {
      execFileSync(
        'soffice',
        [
          '-env:UserInstallation=file://' + path.join(out, 'profile'),
          '--headless',
          '--infilter=CSV:44,34,76,1',
          '--convert-to',
          'xlsx',
          '--outdir',
          out,
          csv,
        ],
        { stdio: 'ignore', timeout: 120000 },
      );
      const cells = JSON.parse(
        execFileSync('/usr/bin/python3', [
          '-c',
          'import openpyxl,json,sys; ws=openpyxl.load_workbook(sys.argv[1]).active\n' +
            'print(json.dumps([[c.value, c.data_type] for c in ws["B"][1:]]))',
          path.join(out, path.basename(csv).replace(/\.csv$/, '.xlsx')),
        ]),
      );
      // Text with its 0 and its +, after a left-to-right mark (and the formula guard's apostrophe
      // before a +).
      assert.deepEqual(cells, [
        ["'\u200E+972-54-111-2222", 's'],
        ['\u200E0507772222', 's'],
      ]);
    } finally {
      fs.rmSync(out, { recursive: true, force: true });
    }

    await page.click('#exportBtn');
    await page.click('#exportXlsx');
    assert.ok(await until(() => exported(t.host, '.xlsx').length === 1), 'a workbook');
    const book = path.join(exportDir(t.host), exported(t.host, '.xlsx')[0]);
    const sheet = JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import openpyxl,json,sys; ws=openpyxl.load_workbook(sys.argv[1]).active\n' +
          'print(json.dumps([[c.value, c.data_type, c.alignment.readingOrder] for c in ws["B"][1:]]))',
        book,
      ]),
    );
    // Text, read left to right (reading order 1) in the right-to-left sheet.
    assert.deepEqual(sheet, [
      ['+972-54-111-2222', 's', 1],
      ['0507772222', 's', 1],
    ]);
    assert.deepEqual(page.errors, []);
  });
});
