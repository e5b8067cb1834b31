'use strict';
// Any period and everyone at once, in Debian's chromium against the real host: a summary of any
// year and a statement of any period from the card, the dues run of a past month, every statement
// at once in jobs of their own congregants, the year's close, and the reminder round.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, endSession, openWindow, stored, until, toast } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const NOW = '2031-01-10T12:00:00'; // in January: last year's summaries are the ones asked for

let browser;
let host;
before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// A window whose print and PDF requests are recorded (the PDFs answered without a browser).
async function windowOn(doc, tab) {
  const page = await openWindow(browser, host, { doc, now: NOW, tab });
  page.jobs = [];
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p === '/api/print' || p === '/api/pdf') page.jobs.push({ path: p, ...r.postDataJSON() });
  });
  await page.route('**/api/pdf', (r) => r.fulfill({ json: { ok: true } }));
  return page;
}

const DOC = ledger(
  [
    { id: 'a', name: 'בני לוי', phone: '052-7777777', dues: 50 },
    { id: 'b', name: 'אבי כהן', phone: '050-1111111', dues: 40, remind: '2031-01-08' },
    { id: 'c', name: 'גדי', dues: 30 },
    { id: 'z', name: 'זאב', arch: true },
  ],
  [
    { member: 'a', date: '2029-05-01', kind: 'neder', amt: 100 },
    { member: 'a', date: '2030-06-01', kind: 'neder', amt: 180 },
    { member: 'b', date: '2030-07-01', kind: 'neder', amt: 36 },
    { member: 'c', date: '2030-07-01', kind: 'neder', amt: 18 },
    { member: 'a', date: '2030-12-01', kind: 'dues', amt: 50, tag: '2030-12' },
  ],
);

describe("a congregant's periods", () => {
  it('offers last year first in January, any year with entries, and a statement of any period', async () => {
    const page = await windowOn(DOC);
    await page.locator('#list .ci', { hasText: 'בני לוי' }).click();
    assert.equal(await page.locator('#cardYear').textContent(), '📅 סיכום 2030');
    await page.click('#cardYear');
    const years = await page.locator('#periodYear option').allTextContents();
    assert.deepEqual(years, ['2031', '2030', '2029']);
    assert.equal(await page.locator('#periodYear').inputValue(), '2030');
    await page.selectOption('#periodYear', '2029');
    await page.click('#periodPrint');
    assert.ok(await until(() => page.jobs.length === 1));
    assert.deepEqual(
      [page.jobs[0].path, page.jobs[0].data.member, page.jobs[0].data.year],
      ['/api/print', 'a', '2029'],
    );

    await page.click('#cardYear');
    await page.locator('#periodDlg label', { hasText: 'דף חשבון לתקופה' }).click();
    await page.fill('#periodFrom', '2030-01-01');
    await page.fill('#periodTo', '2030-06-30');
    await page.click('#periodPdf');
    assert.ok(await until(() => page.jobs.length === 2));
    const j = page.jobs[1];
    assert.deepEqual(
      [j.path, j.name, j.data.member, j.data.from, j.data.to, j.data.year],
      [
        '/api/pdf',
        'דף חשבון 2030-01-01 עד 2030-06-30 - בני לוי',
        'a',
        '2030-01-01',
        '2030-06-30',
        undefined,
      ],
    );
    // The kit page prints what was asked: the period, opening with the balance carried in.
    const parts = Core.kitParts(j.data);
    assert.match(parts.title, /^דף חשבון בני לוי מ־1\.1\.30 עד 30\.6\.30$/);
    assert.match(parts.body, /יתרת פתיחה/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('the dues run', () => {
  it("charges a past month's dues to those the month's run has not charged yet, once", async () => {
    const page = await windowOn(DOC, '📊 דוחות');
    function dues() {
      return page.locator('#duesBtn').evaluate((b) => [b.textContent, b.disabled]);
    }
    assert.deepEqual(await dues(), ['📅 חיוב דמי חבר לינואר 2031', false]);
    await page.selectOption('#duesMonth', '2030-12');
    assert.deepEqual(
      await dues(),
      ['📅 חיוב דמי חבר לדצמבר 2030', false],
      'two were added after its run',
    );
    await page.click('#duesBtn');
    assert.match(
      await page.locator('#askText').textContent(),
      /^ייווסף חיוב ל-2 מתפללים שקבעתם להם דמי חבר, סה״כ 70 ₪\./,
    );
    await page.click('#askYes');
    assert.ok(
      await until(() => stored(host).entries.filter((e) => e.tag === '2030-12').length === 3),
    );
    const dec = stored(host).entries.filter((e) => e.tag === '2030-12');
    assert.deepEqual(
      dec.map((e) => [e.member, e.amt, e.date]),
      [
        ['a', 50, '2030-12-01'],
        ['b', 40, '2030-12-01'],
        ['c', 30, '2030-12-01'],
      ],
    );
    assert.deepEqual(await dues(), ['✓ דמי חבר לדצמבר 2030 חויבו', true]);
    await page.context().close();
  });
});

describe('everyone at once', () => {
  it('prints the statements of those who owe, each job carrying its own congregants only', async () => {
    const page = await windowOn(DOC, '📊 דוחות');
    await page.click('#allSheetsBtn');
    assert.equal(await page.locator('#allSheetsSum').textContent(), '3 מתפללים, כל אחד בדף משלו.');
    await page.locator('#allSheetsDlg label', { hasText: 'כולם, גם בארכיון' }).click();
    assert.equal(await page.locator('#allSheetsSum').textContent(), '4 מתפללים, כל אחד בדף משלו.');
    await page.locator('#allSheetsDlg label', { hasText: 'מי שיש לו יתרה לתשלום' }).click();
    await page.click('#allSheetsPrint');
    assert.ok(await until(() => page.jobs.length === 1));
    const job = page.jobs[0].data;
    assert.equal(job.kind, 'statements');
    assert.deepEqual(job.data.members.map((c) => c.id).sort(), ['a', 'b', 'c']);
    assert.equal(job.data.entries.length, 5);

    // The year's close of last year, for the board.
    await page.click('#allSheetsBtn');
    await page.locator('#allSheetsDlg label', { hasText: 'סגירת שנה' }).click();
    assert.equal(await page.locator('#allSheetsYear').inputValue(), '2030');
    await page.click('#allSheetsPdf');
    assert.ok(await until(() => page.jobs.length === 2));
    assert.deepEqual(
      [page.jobs[1].name, page.jobs[1].data.kind, page.jobs[1].data.year],
      ['סגירת שנת 2030', 'close', '2030'],
    );
    assert.match(await until(() => toast(page)), /קובץ ה-PDF נשמר בתיקייה/);
    await page.context().close();
  });

  it('splits the PDF of many statements into files named by their range, and prints none at once', async () => {
    const members = [];
    const entries = [];
    for (let i = 0; i < 260; i++) {
      members.push({ id: 'm' + i, name: 'מתפלל ' + String(i).padStart(3, '0') });
      entries.push({ member: 'm' + i, date: '2030-05-01', kind: 'neder', amt: 18 });
    }
    const page = await windowOn(ledger(members, entries), '📊 דוחות');
    await page.click('#allSheetsBtn');
    await page.locator('#allSheetsDlg label', { hasText: 'סיכומים שנתיים' }).click();
    assert.match(
      await page.locator('#allSheetsSum').textContent(),
      /260 מתפללים.*ב-2 קבצים של עד 250/,
    );
    assert.equal(await page.locator('#allSheetsPrint').isDisabled(), true);
    await page.click('#allSheetsPdf');
    assert.ok(await until(() => page.jobs.length === 2));
    assert.deepEqual(
      page.jobs.map((j) => [j.name, j.data.year, j.data.data.members.length]),
      [
        ['סיכומי 2030 (1-250)', '2030', 250],
        ['סיכומי 2030 (251-260)', '2030', 10],
      ],
    );
    assert.match(await until(() => toast(page)), /2 קובצי PDF נשמרו/);
    await page.context().close();
  });
});

describe('the reminder round', () => {
  it('walks the debtors with a phone, remembers each reminder, and leaves out those reminded this week', async () => {
    const page = await windowOn(DOC, '📊 דוחות');
    function links() {
      return host
        .calls('xdg-open')
        .map((args) => args[0])
        .filter((u) => u.includes('?text='));
    }
    const before = links().length;
    await page.click('#reminderBtn');
    assert.match(
      await page.locator('#reminderHow').textContent(),
      /^מתפלל אחד עם יתרה לתשלום וטלפון.*מתפלל אחד קיבל תזכורת בשבוע האחרון ולא ייכללו/,
    );
    assert.match(await page.locator('#reminderCard').innerText(), /1 מתוך 1\s+בני לוי · 330 ₪/);
    assert.equal(await page.locator('#reminderNext').isDisabled(), true);
    await page.click('#reminderSend');
    assert.ok(
      await until(() => links().length === before + 1),
      'WhatsApp opened through the link route',
    );
    assert.match(links().at(-1), /\/972527777777\?text=/);
    assert.ok(
      await until(() => stored(host).members.find((c) => c.id === 'a').remind === '2031-01-10'),
    );
    await page.click('#reminderNext');
    assert.match(await page.locator('#reminderCard').innerText(), /הסבב הסתיים/);

    // Resumed: nobody reminded this week is in it, unless asked for.
    await page.click('[data-close="reminderDlg"]');
    await page.click('#reminderBtn');
    assert.match(await page.locator('#reminderCard').innerText(), /אין למי לשלוח עכשיו/);
    await page.check('#reminderAll');
    assert.match(
      await page.locator('#reminderCard').innerText(),
      /1 מתוך 2\s+בני לוי[\s\S]*תזכורת אחרונה: 10\.1\.31/,
    );
    await page.click('#reminderSkip');
    assert.match(await page.locator('#reminderCard').innerText(), /2 מתוך 2\s+אבי כהן/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
