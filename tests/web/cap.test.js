'use strict';
// The most entries a ledger takes (Core.MAX_ENTRIES), in Debian's chromium against the real host:
// a stored ledger past it opens and saves whole, no way of recording adds past it and each says
// why with the numbers; from 90 % of it the window says what to do, and closing a year into an
// archive file makes room with every balance kept.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  hostPerTest,
  stored,
  until,
  toast,
  shown,
  savesQuiet,
  savedAfter,
} = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');
const { pdfBrowser } = require('./lib/host');

const Core = loadCore();
const MAX = Core.MAX_ENTRIES;
function he(n) {
  return n.toLocaleString('he-IL');
}
const NOW = '2026-03-10T10:00:00';

const t = hostPerTest({
  browser: pdfBrowser(fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-cap-'))),
}); // a host of each test's own
function exportDir(h) {
  return path.join(h.home, 'Documents', 'Sorvel');
}
function exported(h) {
  return fs.existsSync(exportDir(h)) ? fs.readdirSync(exportDir(h)).sort() : [];
}
const FULL_SOON = Math.floor(MAX * 0.9);
function fullText(n) {
  return (
    `בפנקס יש ${he(n)} רישומים, ויכולים להיות בו עד ${he(MAX)}. כשיתמלא, לא יהיה אפשר לרשום בו עוד. ` +
    'כדי לפנות מקום, סוגרים שנה ישנה לקובץ ארכיון משלה (📊 דוחות ← 📦 סגירת שנה).'
  );
}

// A ledger of n entries over 2024 and 2025 for 200 congregants with dues, built here rather than
// in the page: a pledge of 10 and a payment of 4 in turn, so that congregant m<i> owes a known sum.
// `early` of them are dated in 2024, the rest in 2025.
function big(n, early) {
  const members = [];
  for (let i = 0; i < 200; i++) members.push({ id: 'm' + i, name: 'מתפלל ' + i, dues: 50 });
  const entries = [];
  let rec = 1;
  for (let i = 0; i < n; i++) {
    const pay = i % 2 === 1;
    const day = String(1 + (i % 28)).padStart(2, '0');
    const month = String(1 + (i % 12)).padStart(2, '0');
    entries.push({
      id: 'e' + i,
      member: 'm' + (i % 200),
      date: (i < early ? '2024-' : '2025-') + month + '-' + day,
      kind: pay ? 'pay' : 'neder',
      amt: pay ? 4 : 10,
      method: pay ? 'cash' : '',
      rec: pay ? rec++ : 0,
    });
  }
  return ledger(members, entries, { settings: { rec } });
}

// Each congregant's balance as the ledger's own rules count it.
function balances(d) {
  const info = Core.info(Core.normalize(d));
  return Object.fromEntries(d.members.map((c) => [c.id, info[c.id].bal]));
}

describe('a ledger past the entry cap', () => {
  it('opens with every stored entry, saves them all, and records nothing more, saying why', async () => {
    const doc = big(MAX + 12, 100000);
    const page = await t.window(doc, { now: NOW });
    // The oldest entries count: m0's first pledge is the very first entry.
    const want = balances(doc);
    const row = page.locator('#list .ci', { hasText: 'מתפלל 0' }).first();
    const opened = page.saves.length;
    await row.click();
    await page.locator('#main h2', { hasText: 'מתפלל 0' }).waitFor();
    // The card opened is saved; on a busy machine its text takes a while to be made.
    await savedAfter(page, opened);
    const saves = page.saves.length;

    function refused(n, have) {
      return `אי אפשר לרשום ${n === 1 ? 'רישום חדש' : he(n) + ' רישומים חדשים'}: בפנקס יכולים להיות עד ${he(MAX)} רישומים, ויש בו ${he(have)}.`;
    }
    async function says(n) {
      return assert.ok(
        (await until(() => toast(page))).startsWith(refused(n, MAX + 12)),
        await toast(page),
      );
    }

    // The quick entry of the card.
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
    await says(1);
    assert.equal(await page.inputValue('#quickAmount'), '18', 'what was typed stays');

    // The batch sheet: two rows, one of a name not in the list.
    await page.locator('.tabs [role=tab]', { hasText: 'רישום נדרים' }).click();
    function cell(i, cls) {
      return page
        .locator('#batchRows .bt')
        .nth(i)
        .locator('.' + cls);
    }
    await cell(0, 'bN').fill('מתפלל 1');
    await cell(0, 'bA').fill('18');
    await cell(1, 'bN').fill('שם חדש');
    await cell(1, 'bA').fill('36');
    await page.click('#batchSave');
    await says(2);
    assert.equal(await shown(page, 'askDlg'), false, 'nothing is asked');

    // The dues run of this month, for all 200.
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.click('#duesBtn');
    await says(200);
    assert.equal(await shown(page, 'askDlg'), false, 'nothing is asked');

    await savesQuiet(page, 600); // as long as a change takes to be saved
    assert.equal(page.saves.length, saves);

    // A small change saves the ledger: every entry is in it.
    await page.click('#settingsBtn');
    await page.fill('#settingsName', 'אהל משה');
    assert.ok(
      await until(() => stored(t.host).settings.name === 'אהל משה', 20000),
      'the change was saved',
    );
    const d = stored(t.host);
    assert.equal(d.entries.length, MAX + 12);
    assert.deepEqual([d.entries[0].id, d.entries.at(-1).id], ['e0', 'e' + (MAX + 11)]);
    assert.deepEqual(balances(d), want);
    assert.deepEqual(page.errors, []);
  });
});

describe('near the entry cap', () => {
  it('says what to do once a recording reaches 90 % of the cap, and not at every recording after it', async () => {
    const page = await t.window(big(FULL_SOON - 1, 0), { now: NOW });
    await page.fill('#memberSearch', 'מתפלל 2');
    await page.locator('#list .ci', { hasText: 'מתפלל 2' }).first().click();
    await page.locator('#main h2', { hasText: 'מתפלל 2' }).waitFor();
    assert.equal(await toast(page), null, 'nothing to say below the line');
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
    assert.equal(
      await until(() => toast(page)),
      '✓ נרשם 18 ₪. יתרה: ' + Core.money(10 * 1350 + 18) + '. ' + fullText(FULL_SOON),
    );
    assert.deepEqual(await page.locator('#toastBtns button').allTextContents(), ['📦 סגירת שנה']);
    // A second press within a second of the page's time would be taken for a double click.
    await page.clock.setFixedTime(new Date(new Date(NOW).getTime() + 1100));
    await page.fill('#quickAmount', '5');
    await page.press('#quickAmount', 'Enter');
    assert.equal(
      await until(() => toast(page).then((x) => x && x.includes('5 ₪') && x)),
      '✓ נרשם 5 ₪. יתרה: ' + Core.money(10 * 1350 + 23) + '.',
    );
    assert.ok(await until(() => stored(t.host).entries.length === FULL_SOON + 1, 20000));
    assert.deepEqual(page.errors, []);
  });
});

describe('closing a year', () => {
  it('archives the whole ledger first, prints the closing, and carries every balance into the next year', async () => {
    const doc = big(MAX + 12, 100000);
    const want = balances(doc);
    const page = await t.window(doc, { now: NOW });
    const asked = [];
    page.on('request', (r) => {
      const p = new URL(r.url()).pathname;
      if (['/api/backupfile', '/api/pdf', '/api/data'].includes(p)) asked.push(p);
    });
    // The start says so, with the way there.
    assert.equal(await until(() => toast(page)), fullText(MAX + 12));
    await page.locator('#toastBtns button', { hasText: '📦 סגירת שנה' }).click();
    assert.equal(await shown(page, 'yearCloseDlg'), true);
    assert.deepEqual(await page.locator('#yearCloseYear option').allTextContents(), [
      '2025',
      '2024',
    ]);
    assert.equal(await page.inputValue('#yearCloseYear'), '2024', 'the oldest year first');
    const from = Core.dShow('2025-01-01');
    assert.equal(
      await page.locator('#yearCloseSum').textContent(),
      `עד סוף 2024: ${he(100000)} רישומים יעברו לקובץ הארכיון, ו-200 יתרות יירשמו ב-${from} כיתרה מועברת. אחרי הסגירה יהיו בפנקס ${he(MAX + 12 - 100000 + 200)} רישומים.`,
    );
    await page.click('#yearCloseGo');
    assert.equal(
      await page.locator('#askText').textContent(),
      `קודם יישמר בתיקייה קובץ ארכיון של כל הפנקס כפי שהוא עכשיו, ואחריו PDF של סגירת השנה. אחר כך ${he(100000)} רישומים עד סוף 2024 יוסרו מהפנקס, ו-200 יתרות יירשמו ב-${from} כיתרה מועברת. אף יתרה לא תשתנה.`,
    );
    await page.click('#askYes');

    const left = MAX + 12 - 100000 + 200;
    assert.ok(
      await until(
        () =>
          fs.existsSync(path.join(t.host.appData, 'data.json')) &&
          stored(t.host).entries.length === left,
        60000,
      ),
      'the closing was saved',
    );
    const d = stored(t.host);
    assert.ok(d.entries.length < FULL_SOON, 'under the warning line');
    assert.deepEqual(balances(d), want, 'every balance as it was');
    const open = d.entries.slice(0, 200);
    assert.ok(
      open.every(
        (e) => e.kind === 'adj' && e.date === '2025-01-01' && e.note === 'יתרה מועברת מ-2024',
      ),
    );
    assert.ok(d.entries.slice(200).every((e) => e.date >= '2025-01-01'));
    assert.equal(d.settings.rec, doc.settings.rec, 'receipt numbers go on from the last one given');
    assert.deepEqual(
      asked.slice(0, 3),
      ['/api/backupfile', '/api/pdf', '/api/data'],
      'the archive first, then the printout, then the change',
    );

    assert.deepEqual(exported(t.host), ['ארכיון Sorvel עד סוף 2024.sorvel', 'סגירת שנת 2024.pdf']);
    const archive = JSON.parse(
      fs.readFileSync(path.join(exportDir(t.host), 'ארכיון Sorvel עד סוף 2024.sorvel'), 'utf8'),
    );
    assert.equal(archive.entries.length, MAX + 12);
    assert.deepEqual(
      archive.entries.map((e) => e.id),
      doc.entries.map((e) => e.id),
    );
    assert.equal(
      fs
        .readFileSync(path.join(exportDir(t.host), 'סגירת שנת 2024.pdf'))
        .subarray(0, 5)
        .toString(),
      '%PDF-',
    );
    assert.match(
      await toast(page),
      /^✓ שנת 2024 נסגרה: 100,000 רישומים עברו לקובץ הארכיון, ו-200 יתרות נרשמו כיתרה מועברת\. הארכיון וה-PDF נשמרו בתיקייה/,
    );

    // Room again: a recording goes in, and nothing more is said of the cap.
    await page.locator('.tabs [role=tab]', { hasText: 'מתפללים' }).click();
    await page.locator('#list .ci', { hasText: 'מתפלל 0' }).first().click();
    await page.locator('#main h2', { hasText: 'מתפלל 0' }).waitFor();
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
    assert.match(
      await until(() => toast(page).then((x) => x && x.startsWith('✓ נרשם 18') && x)),
      /^✓ נרשם 18 ₪\. יתרה: [^.]*\.$/,
    );
    assert.ok(await until(() => stored(t.host).entries.length === left + 1, 20000));
    assert.deepEqual(page.errors, []);
  });

  it('closes by Hebrew years when the reports count in them, and without a PDF when none is asked for', async () => {
    const doc = big(400, 200); // 200 entries in 2024, 200 in 2025
    doc.settings.hy = true;
    const want = balances(doc);
    const page = await t.window(doc, { now: NOW, tab: '📊 דוחות' });
    await page.click('#yearCloseBtn');
    assert.deepEqual(await page.locator('#yearCloseYear option').allTextContents(), [
      'תשפ״ה',
      'תשפ״ד',
    ]);
    await page.selectOption('#yearCloseYear', '5785');
    await page.uncheck('#yearClosePdf');
    await page.click('#yearCloseGo');
    assert.match(
      await page.locator('#askText').textContent(),
      /^קודם יישמר בתיקייה קובץ ארכיון של כל הפנקס כפי שהוא עכשיו\. /,
    );
    await page.click('#askYes');
    // 5785 ends on 22.9.2025: what stays is dated from Rosh Hashanah 5786 on.
    assert.ok(await until(() => stored(t.host).settings.start === '2025-09-23', 20000));
    const d = stored(t.host);
    assert.deepEqual(balances(d), want);
    const open = d.entries.filter((e) => e.kind === 'adj');
    assert.equal(open.length, 200);
    assert.ok(open.every((e) => e.date === '2025-09-23' && e.note === 'יתרה מועברת מ-תשפ״ה'));
    assert.ok(d.entries.every((e) => e.date >= '2025-09-23'));
    assert.deepEqual(exported(t.host), ['ארכיון Sorvel עד סוף תשפ״ה.sorvel']);
    // Undone at once, the closing leaves the ledger as it was.
    await page.locator('#toastBtns button', { hasText: 'ביטול' }).click();
    assert.ok(await until(() => stored(t.host).entries.length === 400, 20000));
    assert.deepEqual(
      stored(t.host).entries.map((e) => e.id),
      doc.entries.map((e) => e.id),
    );
    assert.equal(stored(t.host).settings.start, '');
    assert.deepEqual(page.errors, []);
  });

  it('archives a ledger a few bytes short of the largest save the host takes', async () => {
    // 250,000 entries, the notes of the later ones padded until the text is 20 bytes short of it.
    const doc = Core.normalize(big(250000, 100000));
    const LIMIT = 41943040;
    let left = LIMIT - 20 - Buffer.byteLength(JSON.stringify(doc));
    for (let i = doc.entries.length - 1; left > 0; i--) {
      const n = Math.min(left, 160);
      doc.entries[i] = Core.entry({ ...doc.entries[i], note: 'x'.repeat(n) });
      left -= n;
    }
    const text = JSON.stringify(doc);
    assert.equal(Buffer.byteLength(text), LIMIT - 20);
    const want = balances(doc);
    const page = await t.window(doc, { now: NOW, tab: '📊 דוחות' });
    await page.click('#yearCloseBtn');
    await page.uncheck('#yearClosePdf');
    await page.click('#yearCloseGo');
    await page.click('#askYes');
    assert.ok(
      await until(() => stored(t.host).entries.length === 150000 + 200, 60000),
      'the closing was saved',
    );
    assert.deepEqual(balances(stored(t.host)), want);
    assert.deepEqual(exported(t.host), ['ארכיון Sorvel עד סוף 2024.sorvel']);
    assert.equal(
      fs.readFileSync(path.join(exportDir(t.host), 'ארכיון Sorvel עד סוף 2024.sorvel'), 'utf8'),
      text,
      'the stored ledger to the byte',
    );
    assert.deepEqual(page.errors, []);
  });
});
