'use strict';
// Lists in and out, in Debian's chromium against the real host: congregants imported from files
// as spreadsheet programs save them (chosen or dropped on the window), with a preview that
// changes nothing until confirmed, a backup first and one undo; and lists exported as CSV and
// Word files that real readers open.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { hostPerTest, stored, until, toast } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const t = hostPerTest(); // a host of each test's own
const FIXTURES = path.join(__dirname, 'fixtures');
function exportDir(h) {
  return path.join(h.home, 'Documents', 'Sorvel');
}
function exported(h, ext) {
  return fs.existsSync(exportDir(h))
    ? fs.readdirSync(exportDir(h)).filter((f) => f.endsWith(ext))
    : [];
}

const LEDGER = ledger([
  { id: 'm', name: 'משה כהן', seat: 'א1' },
  { id: 'h', name: 'מנחם הלוי', phone: '050-9999999' },
]);

function summary(page) {
  return page.locator('#importSum').innerText();
}

describe('importing congregants', () => {
  it('previews the file, fills in or skips who is there, writes a backup first and undoes at once', async () => {
    const page = await t.window(LEDGER);
    const before = stored(t.host);
    await page.setInputFiles('#importPick', path.join(FIXTURES, 'members-mixed.csv'));
    await page.locator('#importDlg').waitFor();
    assert.match(
      await page.locator('#importFile').textContent(),
      /members-mixed\.csv · 11 שורות · UTF-8 · השורה הראשונה היא כותרות/,
    );
    // The columns as guessed from the English headings.
    const cols = await page
      .locator('#importColumns select')
      .evaluateAll((s) => s.map((x) => x.value));
    assert.deepEqual(cols, ['name', 'phone', 'seat', 'tribe', 'dues']);
    let sum = await summary(page);
    assert.match(sum, /3 מתפללים חדשים יתווספו/);
    assert.match(sum, /3 שורות נראות כמו מתפלל שכבר ברשימה.*ידלגו עליהן/s);
    assert.match(sum, /שורה 3: מנחם סגל · ברשימה: מנחם הלוי/);
    assert.match(sum, /שורה 5: בנימין רוזן · כמו שורה 4/);
    assert.match(sum, /3 שורות אי אפשר לקרוא.*שורה 6: אין שם.*שורה 7: .*abc.*שורה 8: .*maybe/s);
    assert.deepEqual(stored(t.host), before, 'nothing changes before the confirmation');

    // Taking the seat from no column: the numbers stay, the rows lose their seats.
    await page.selectOption('#importColumns select[data-col="2"]', '');
    await page.locator('#importSameBox label', { hasText: 'להשלים' }).click();
    sum = await summary(page);
    assert.match(sum, /יושלמו אצלם פרטים שחסרים בכרטיס/);
    assert.equal(await page.locator('#importGo').textContent(), '📥 הוספת 3 מתפללים');
    await page.click('#importGo');

    assert.ok(await until(() => stored(t.host).members.length === 5), 'the import was saved');
    const d = stored(t.host);
    assert.deepEqual(
      d.members.slice(2).map((c) => [c.name, c.seat]),
      [
        ['בנימין רוזן', ''],
        ['=HYPERLINK("x")', ''],
        ['אליהו דהן', ''],
      ],
    );
    const menachem = d.members.find((c) => c.id === 'h');
    assert.deepEqual(
      [menachem.name, menachem.tribe, menachem.dues],
      ['מנחם הלוי', 'levi', 70],
      'filled in, not renamed',
    );
    assert.deepEqual(exported(t.host, '.sorvel'), ['גיבוי Sorvel לפני ייבוא.sorvel']);
    const backup = JSON.parse(
      fs.readFileSync(path.join(exportDir(t.host), 'גיבוי Sorvel לפני ייבוא.sorvel'), 'utf8'),
    );
    assert.deepEqual(
      backup.members.map((c) => c.name),
      ['משה כהן', 'מנחם הלוי'],
    );
    assert.match(await toast(page), /✓ נוספו 3 מתפללים, והושלמו פרטים אצל מתפלל אחד/);

    await page.locator('#toastBtns button', { hasText: '↩ ביטול' }).click();
    assert.ok(await until(() => stored(t.host).members.length === 2), 'the undo was saved');
    assert.deepEqual(stored(t.host).members, before.members);
    assert.deepEqual(page.errors, []);
  });

  it('reads a file dropped on the window, in Windows-1255 and in UTF-16 with first and last names', async () => {
    const page = await t.window(LEDGER);
    async function drop(name) {
      const bytes = [...fs.readFileSync(path.join(FIXTURES, name))];
      await page.evaluate(
        ({ name, bytes }) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(bytes)], name, { type: 'text/csv' }));
          document
            .querySelector('main')
            .dispatchEvent(
              new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }),
            );
        },
        { name, bytes },
      );
      await page.locator('#importDlg').waitFor();
    }
    await drop('members-1255.csv');
    assert.match(await page.locator('#importFile').textContent(), /Windows-1255/);
    assert.match(await page.locator('#importColumns').innerText(), /רחוב הרצל 5, ירושלים/);
    assert.match(
      await summary(page),
      /2 מתפללים חדשים יתווספו.*שורה אחת נראית כמו מתפלל שכבר ברשימה/s,
    );
    await page.click('#importGo');
    assert.ok(await until(() => stored(t.host).members.length === 4));
    assert.deepEqual(
      stored(t.host)
        .members.slice(2)
        .map((c) => [c.name, c.tribe, c.dues]),
      [
        ['אהרן לוי', 'levi', 1200],
        ['יוסף מזרחי', '', 0],
      ],
    );

    await drop('members-utf16.txt');
    assert.match(await page.locator('#importFile').textContent(), /UTF-16/);
    await page.click('#importGo');
    assert.ok(await until(() => stored(t.host).members.length === 6));
    assert.deepEqual(
      stored(t.host)
        .members.slice(4)
        .map((c) => [c.name, c.phone, c.note]),
      [
        ['דוד פרידמן', '054-1111111', 'גבאי ראשון'],
        ['שרה אברהמי', '', ''],
      ],
    );
    assert.deepEqual(page.errors, []);
  });

  it('refuses an import past the most congregants a ledger keeps, with the numbers', async () => {
    const d = ledger(
      Array.from({ length: Core.MAX_MEMBERS - 1 }, (_, i) => ({ id: 'm' + i, name: 'מתפלל ' + i })),
    );
    const page = await t.window(d);
    await page.setInputFiles('#importPick', path.join(FIXTURES, 'members-semicolon.csv'));
    await page.locator('#importDlg').waitFor();
    await page.click('#importGo');
    assert.match(
      await toast(page),
      /אי אפשר להוסיף 2 מתפללים חדשים: ברשימה יכולים להיות עד 20,000 מתפללים, ויש בה 19,999/,
    );
    assert.equal(
      exported(t.host, '.sorvel').length,
      0,
      'no backup for an import that does not happen',
    );
    assert.equal(stored(t.host).members.length, Core.MAX_MEMBERS - 1);
  });
});

describe('exporting lists', () => {
  it('writes the congregants as CSV that a spreadsheet shows as text and Word that a reader opens', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'בני לוי', phone: '052-7777777', tribe: 'levi', dues: 50 },
        { id: 'b', name: '=cmd|calc', note: '-18' },
      ],
      [{ member: 'a', date: '2030-01-05', kind: 'neder', amt: 180 }],
    );
    const page = await t.window(doc, { tab: '📊 דוחות' });
    await page.click('#exportBtn');
    assert.equal(await page.locator('#exportSum').textContent(), '2 מתפללים (בלי הארכיון)');
    await page.click('#exportCsv');
    assert.ok(await until(() => exported(t.host, '.csv').length === 1), 'a CSV file');
    const file = path.join(exportDir(t.host), exported(t.host, '.csv')[0]);
    assert.deepEqual([...fs.readFileSync(file).subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const rows = JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))))',
        file,
      ]),
    );
    assert.deepEqual(rows, [
      ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה'],
      ["'=cmd|calc", '', '', '', '', '0', '-18'],
      ['בני לוי', '\u200E052-7777777', '', '', 'לוי', '50', ''], // a phone starts left to right, as text
    ]);

    await page.click('#exportBtn');
    await page.locator('#exportDlg label', { hasText: 'רישומים בתקופה' }).click();
    await page.fill('#exportFrom', '2030-01-01');
    await page.fill('#exportTo', '2030-01-31');
    assert.equal(await page.locator('#exportSum').textContent(), 'רישום אחד');
    await page.click('#exportDocx');
    assert.ok(await until(() => exported(t.host, '.docx').length === 1), 'a Word file');
    const word = path.join(exportDir(t.host), exported(t.host, '.docx')[0]);
    const read = JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import docx,json,sys; d=docx.Document(sys.argv[1]); print(json.dumps({"p":[p.text for p in d.paragraphs],"t":[[c.text for c in r.cells] for r in d.tables[0].rows]}))',
        word,
      ]),
    );
    assert.ok(read.p.includes('רישומים 1.1.30–31.1.30'), JSON.stringify(read.p));
    assert.deepEqual(read.t, [
      ['תאריך', 'מתפלל', 'סוג', 'פירוט', 'חיוב', 'תשלום', 'אמצעי תשלום', 'מס׳ אישור'],
      ['5.1.30', 'בני לוי', 'נדר / עלייה', '', Core.money(180), '', '', ''],
    ]);
    assert.ok(
      await until(() => t.host.calls('xdg-open').length >= 2),
      'each file opened with its program',
    );
    assert.deepEqual(page.errors, []);
  });
});
