'use strict';
// Two windows on one ledger, in Debian's chromium against the real host: one edits at a time and
// the other shows the ledger under a bar that moves editing over; and where windows cannot see
// each other's lock, the host refuses a save made from a ledger older than the stored one, and the
// window says what it could not keep. Either way every change a window confirmed is on disk or
// that window said it was not, and no receipt number is given twice.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./lib/host');
const {
  acceptedHost,
  openContext,
  stored,
  until,
  sleep,
  shown,
  text,
  toast,
} = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();

let browser;
let host;
// A closed window's last save has no page left to watch: as long as it takes to arrive and be answered.
const CLOSED_MS = 1000;
const windows = new Set();

before(async () => {
  browser = await launchBrowser();
});
afterEach(async () => {
  for (const ctx of windows) await ctx.close();
  windows.clear();
  await host?.stop();
  host = null;
});
after(() => browser?.close());

function fixture() {
  return ledger([
    { id: 'a', name: 'אבי כהן' },
    { id: 'b', name: 'בני לוי' },
  ]);
}

// A window in ctx once it has read the stored ledger; pages of one context share their origin's
// locks, as the windows of one browser profile do.
async function windowIn(ctx) {
  const page = await ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  const state = page.waitForResponse((r) => r.url().endsWith('/api/state'));
  await page.goto(await host.launch());
  await state;
  await page.waitForFunction(() => Base.$('startBtn').onclick !== null);
  return page;
}

// The ledger stored on h, and two windows of one browser (ctx) on it, the second showing it only.
async function twoWindows(h) {
  assert.equal((await h.api('/api/data', fixture())).status, 200);
  const ctx = await openContext(browser, { windows });
  const one = await windowIn(ctx);
  const two = await windowIn(ctx);
  assert.equal(
    await until(() => shown(two, 'keepBar')),
    true,
    'the second window only shows the ledger',
  );
  return { ctx, one, two };
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

// Records on the open card and waits for the window's confirmation; resolves with its text.
async function record(page, kind, amount, note) {
  await page.selectOption('#quickKind', kind);
  await page.fill('#quickAmount', String(amount));
  if (note) await page.fill('#quickNote', note);
  await page.press('#quickAmount', 'Enter');
  const said = await until(() => toast(page).then((t) => (t && t.startsWith('✓ נרשם') ? t : '')));
  assert.ok(said, 'the window confirmed the entry');
  return said;
}

// No bar over it and nothing shut (a page without the bar counts as editing).
function editable(page) {
  return page.evaluate(
    () =>
      !(Base.$('keepBar') && !Base.$('keepBar').hidden) && !document.querySelector('main').inert,
  );
}

// The key figure "received this month", as the window shows it.
function received(page) {
  return page.locator('#cards .card').nth(3).locator('b').textContent();
}

function receipts(doc) {
  return doc.entries.filter((e) => e.rec).map((e) => e.rec);
}

describe('two windows of one browser', () => {
  it('let one edit at a time, and moving editing over carries every change', async () => {
    host = await acceptedHost();
    const { one, two } = await twoWindows(host);

    assert.equal(await until(() => editable(one)), true, 'the first window edits');
    assert.equal(
      await until(() => shown(two, 'keepBar')),
      true,
      'the second one only shows the ledger',
    );
    assert.equal(await text(two, 'keepText'), 'הפנקס פתוח בחלון אחר');
    assert.equal(
      await two.evaluate(
        () => document.querySelector('main').inert && Base.$('addMemberBtn').inert,
      ),
      true,
    );

    // Turns: a payment to A here, then there a payment to B and a pledge to A, then back here.
    await openCard(one, 'אבי כהן');
    await record(one, 'pay', 100);
    await two.click('#keepBtn');
    assert.equal(
      await until(() => editable(two), 8000),
      true,
      'editing moved to the second window',
    );
    assert.equal(await until(() => shown(one, 'keepBar')), true, 'and the first one only shows');
    await openCard(two, 'בני לוי');
    await record(two, 'pay', 50);
    await openCard(two, 'אבי כהן');
    await record(two, 'neder', 36, 'עלייה');
    await one.click('#keepBtn');
    assert.equal(await until(() => editable(one), 8000), true);
    await openCard(one, 'אבי כהן');
    await record(one, 'pay', 20);
    await openCard(one, 'בני לוי');
    await record(one, 'neder', 18);

    const want = [
      ['a', 'pay', 100],
      ['b', 'pay', 50],
      ['a', 'neder', 36],
      ['a', 'pay', 20],
      ['b', 'neder', 18],
    ];
    function got() {
      return stored(host).entries.map((e) => [e.member, e.kind, e.amt]);
    }
    assert.deepEqual(await until(() => got().length === want.length && got()), want);
    assert.deepEqual(receipts(stored(host)), [1, 2, 3]);
    assert.equal(stored(host).settings.rec, 4);
    assert.deepEqual(one.errors.concat(two.errors), []);
  });

  it('a window that closes hands editing to the other, which loads the latest first', async () => {
    host = await acceptedHost();
    const { one, two } = await twoWindows(host);
    await openCard(one, 'בני לוי');
    await record(one, 'pay', 70);
    assert.ok(await until(() => stored(host).entries.length === 1));
    await one.close();
    assert.equal(await until(() => editable(two), 8000), true);
    await openCard(two, 'בני לוי');
    await record(two, 'pay', 30);
    assert.ok(await until(() => stored(host).entries.length === 2));
    assert.deepEqual(receipts(stored(host)), [1, 2]);
  });
});

describe('a window that only shows the ledger', () => {
  // The sheet's rows as the window shows them, up to the last one with anything in it.
  function sheetRows(page) {
    return page.locator('#batchRows .bt').evaluateAll((rs) => {
      const v = rs.map((r) => [...r.querySelectorAll('input')].map((f) => f.value));
      while (v.length && v.at(-1).every((x) => !x)) v.pop();
      return v;
    });
  }
  function sheetTab(page) {
    return page.click('#tabBatch');
  }

  it('gets the batch sheet with editing, and loses what was recorded elsewhere', async () => {
    host = await acceptedHost();
    const { one, two } = await twoWindows(host);
    const sent = [];
    two.on(
      'request',
      (r) => r.method() === 'POST' && /\/api\/(data|draft)$/.test(r.url()) && sent.push(r.url()),
    );

    // The sheet typed here, not yet recorded, goes over with editing.
    await sheetTab(one);
    await one.locator('#batchRows .bt').nth(0).locator('.bN').fill('אבי כהן');
    await one.locator('#batchRows .bt').nth(0).locator('.bA').fill('180');
    await one.locator('#batchRows .bt').nth(1).locator('.bN').fill('בני לוי');
    await one.locator('#batchRows .bt').nth(1).locator('.bA').fill('36');
    const draftFile = path.join(host.appData, 'draft.json');
    assert.ok(
      await until(
        () => fs.existsSync(draftFile) && JSON.parse(fs.readFileSync(draftFile, 'utf8')).sheet,
      ),
    );
    await one.click('#tabMembers');
    await openCard(one, 'בני לוי'); // a save, which the other window follows
    assert.ok(await until(() => stored(host).cur === 'b'));
    assert.equal(
      await until(async () => (await two.locator('#main h2').textContent()).includes('בני לוי')),
      true,
    );
    assert.deepEqual(sent, [], 'a window that only shows sends nothing');

    await two.click('#keepBtn');
    assert.equal(await until(() => editable(two), 8000), true);
    await sheetTab(two);
    assert.deepEqual(
      await until(async () => ((await sheetRows(two)).length === 2 ? sheetRows(two) : null)),
      [
        ['אבי כהן', '180', ''],
        ['בני לוי', '36', ''],
      ],
    );
    await two.click('#batchSave');
    assert.ok(await until(() => stored(host).entries.length === 2));

    // Back in the first window, the sheet recorded in the second is gone.
    await one.click('#keepBtn');
    assert.equal(await until(() => editable(one), 8000), true);
    assert.deepEqual(
      await until(async () => ((await sheetRows(one)).length === 0 ? sheetRows(one) : null)),
      [],
    );
    assert.deepEqual(one.errors.concat(two.errors), []);
  });

  it('has nothing of its own to keep when the program closes, and the next window edits at once', async () => {
    const first = await acceptedHost({ keepAlive: false });
    host = first;
    const { ctx, one, two } = await twoWindows(first);
    await openCard(one, 'אבי כהן');
    await record(one, 'pay', 100);
    assert.ok(await until(() => stored(first).entries.length === 1));
    assert.equal(
      await until(async () => (await received(two)) === Core.money(100)),
      true,
      'the other window follows',
    );

    const kept = stored(first);
    await first.stop();
    assert.equal(await until(() => shown(two, 'goneDlg'), 3000), true);
    assert.match(await text(two, 'goneText'), /^כל מה שעשיתם נשמר\./);
    assert.match(await until(() => text(one, 'goneText')), /^כל מה שעשיתם נשמר\./);

    // The program started again on the same port, while both windows are still open.
    host = await acceptedHost({
      port: first.port,
      before: (dirs) => {
        fs.mkdirSync(dirs.appData, { recursive: true });
        fs.writeFileSync(path.join(dirs.appData, 'data.json'), JSON.stringify(kept));
      },
    });
    const three = await windowIn(ctx);
    assert.equal(await until(() => editable(three)), true, 'the window of the new start edits');
    await until(() => shown(three, 'askDlg'), 1000);
    assert.equal(await shown(three, 'askDlg'), false, 'nothing is offered back');
    await openCard(three, 'בני לוי');
    await record(three, 'pay', 20);
    assert.ok(await until(() => stored(host).entries.length === 2));
    assert.deepEqual(receipts(stored(host)), [1, 2]);
  });
});

describe('two windows that cannot see each other', () => {
  it('the host refuses the older window, which loads the latest and says what it did not keep', async () => {
    host = await acceptedHost();
    assert.equal((await host.api('/api/data', fixture())).status, 200);
    // Contexts of their own: no lock between them, only the host's revision.
    const one = await windowIn(await openContext(browser, { windows }));
    const two = await windowIn(await openContext(browser, { windows }));
    assert.equal(await until(() => editable(one)), true);
    assert.equal(await until(() => editable(two)), true);

    await openCard(one, 'אבי כהן');
    await record(one, 'pay', 100);
    assert.ok(await until(() => stored(host).entries.length === 1));

    // The second window merely opens a card: its save is refused, and it takes the latest.
    await openCard(two, 'בני לוי');
    assert.ok(
      await until(() => toast(two).then((t) => t === 'הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש.')),
    );
    assert.equal(await received(two), Core.money(100), 'it shows the latest ledger');
    await openCard(two, 'בני לוי');
    await record(two, 'pay', 50);
    assert.ok(await until(() => stored(host).entries.length === 2));

    // Now the first one is behind: its pledge is refused, and it says so.
    await record(one, 'neder', 36);
    assert.equal(await until(() => shown(one, 'askDlg'), 6000), true);
    assert.equal(await text(one, 'askTitle'), 'השינויים האלה לא נשמרו');
    assert.match(
      await text(one, 'askText'),
      /: נדר \/ עלייה 36 ₪ לאבי כהן\. אפשר לרשום אותם שוב\.$/,
    );
    await one.locator('#askDlg .foot').getByRole('button', { name: 'הבנתי' }).click();
    assert.equal(await received(one), Core.money(150), 'it shows the latest ledger');
    await record(one, 'pay', 10);

    assert.ok(await until(() => stored(host).entries.length === 3));
    assert.deepEqual(
      stored(host).entries.map((e) => [e.member, e.kind, e.amt]),
      [
        ['a', 'pay', 100],
        ['b', 'pay', 50],
        ['a', 'pay', 10],
      ],
    );
    assert.deepEqual(receipts(stored(host)), [1, 2, 3]);
  });

  it('the closing save of a window behind is refused too', async () => {
    host = await acceptedHost();
    assert.equal((await host.api('/api/data', fixture())).status, 200);
    const one = await windowIn(await openContext(browser, { windows }));
    const two = await windowIn(await openContext(browser, { windows }));
    await openCard(one, 'אבי כהן');
    await record(one, 'pay', 100);
    assert.ok(await until(() => stored(host).entries.length === 1));

    // A change and the window gone at once: only the request that outlives the page carries it.
    await openCard(two, 'בני לוי');
    await two.close();
    await sleep(CLOSED_MS);
    assert.equal(
      stored(host).entries.length,
      1,
      "the older window's save did not replace the ledger",
    );
    assert.equal(stored(host).cur, 'a');

    // The same from a window that read the latest ledger lands.
    const three = await windowIn(await openContext(browser, { windows }));
    await openCard(three, 'בני לוי');
    await three.close();
    assert.equal(await until(() => stored(host).cur === 'b'), true);
    assert.equal(stored(host).entries.length, 1);
  });
});
