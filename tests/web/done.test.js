'use strict';
// No "done" that was not done, in Debian's chromium against the real host: nothing is taken before
// the stored ledger is in, the second press of a double click does nothing, an undo never brings an
// entry back for a congregant who is gone, and an action that fails says so.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const {
  hostPerTest,
  openContext,
  stored,
  until,
  sleep,
  toast,
  savesQuiet,
} = require('./lib/window');
const { ledger } = require('./lib/core');

// What a press sets going shows at once: after this long, a press that must change nothing has
// shown that it changed nothing.
const SETTLE_MS = 300;

const t = hostPerTest(); // a host of each test's own

function doc() {
  return ledger(
    [{ id: 'a', name: 'אבי כהן', phone: '050-1234567' }],
    [{ id: 'n1', member: 'a', kind: 'neder', amt: 150 }],
    { cur: 'a' },
  );
}

describe('before the stored ledger is in', () => {
  it('takes no change: the controls are inactive under a line that says the ledger is coming', async () => {
    // The window of the test's host, whose state is held back until the test lets it go.
    const page0 = await t.window(doc());
    await page0.context().close();
    const ctx = await openContext(t.browser);
    const held = [];
    await ctx.route('**/api/state', (r) => held.push(r));
    const page = await ctx.newPage();
    const saves = [];
    page.on('request', (r) => r.url().endsWith('/api/data') && saves.push(r));
    await page.goto(await t.host.launch());
    assert.equal(await until(() => held.length), 1);

    // A click on the add button, or on a tab, reaches nothing.
    await page.locator('#addMemberBtn').click({ force: true });
    await page.locator('.tabs [role=tab]', { hasText: '🕍 רישום נדרים' }).click({ force: true });
    await page.keyboard.type('500');
    await sleep(SETTLE_MS);
    assert.equal(await page.locator('#newMemberDlg').isHidden(), true, 'no name is asked for');
    assert.equal(
      await page.evaluate(() =>
        document.querySelector('.tabs [aria-selected="true"]').getAttribute('data-tab'),
      ),
      'm',
    );
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), true);
    assert.equal(await page.locator('#loading').textContent(), 'טוענים את הפנקס…');
    assert.equal(await page.locator('#loading').isVisible(), true);

    await held[0].continue();
    assert.equal(await until(() => page.locator('#loading').isHidden()), true);
    assert.equal(await page.locator('#main h2').textContent(), 'אבי כהן');
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), false);
    await page.locator('#quickAmount').fill('20');
    await page.press('#quickAmount', 'Enter');
    assert.equal(await until(() => stored(t.host).entries.length === 2), true);
    assert.equal(saves.length >= 1, true);
  });
});

describe('a double click', () => {
  it('on the quick entry records once, and the payment keeps its message and receipt button', async () => {
    const page = await t.window(doc(), { prepare: (p) => p.clock.install() });
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '100');
    await page.locator('#quickAdd button[type=submit]').dblclick();
    await sleep(SETTLE_MS); // the second press would have spoken by now
    assert.equal(await toast(page), '✓ נרשם תשלום של 100 ₪. יתרה: 50 ₪.');
    assert.equal(await page.locator('#toast.bad').count(), 0);
    assert.deepEqual(await page.locator('#toastBtns button').allTextContents(), ['🧾 אישור תשלום']);
    assert.equal(await until(() => stored(t.host).entries.length === 2), true);
    await savesQuiet(page, 500);
    assert.equal(stored(t.host).entries.length, 2);
    // A press a while later, on the empty form, is a press of its own and is told what is missing.
    await page.clock.fastForward(1200);
    await page.locator('#quickAdd button[type=submit]').click();
    assert.equal(await toast(page), 'כותבים סכום.');
  });

  it('on the batch sheet records once, and its message stays', async () => {
    const page = await t.window(doc(), { tab: '🕍 רישום נדרים' });
    await page.locator('#batchRows .bt').first().locator('.bN').fill('אבי כהן');
    await page.locator('#batchRows .bt').first().locator('.bA').fill('36');
    await page.locator('#batchSave').dblclick();
    await sleep(SETTLE_MS); // the second press would have spoken by now
    assert.equal(await toast(page), '✓ נרשם נדר אחד, סה״כ 36 ₪. תזכו למצוות!');
    assert.equal(await page.locator('#toast.bad').count(), 0);
    assert.equal(await until(() => stored(t.host).entries.length === 2), true);
  });
});

describe('undoing a deletion', () => {
  it("does nothing, and says so, when the entry's congregant was deleted since", async () => {
    const page = await t.window(doc());
    await page.locator('[data-t="n1"]').click();
    await page.click('#entryDelete');
    assert.equal(await toast(page), 'הרישום נמחק.');
    await page.click('#detailDelete');
    await page.click('#askYes');
    assert.equal(await until(() => stored(t.host).members.length === 0), true);
    await page.locator('#toastBtns button', { hasText: '↩ ביטול' }).click();
    assert.equal(await toast(page), 'הרישום לא הוחזר, כי המתפלל שלו נמחק בינתיים.');
    assert.equal(await page.locator('#toast.bad').count(), 1);
    await savesQuiet(page, 600);
    assert.deepEqual(stored(t.host).entries, []);
    assert.equal(await page.locator('#cards .card b').nth(2).textContent(), '0 ₪');
  });
});

describe('an action that fails', () => {
  it('says so: a reminder whose text holds half a character', async () => {
    const d = doc();
    d.settings.msg = 'שלום {שם}, היתרה {יתרה} \ud83d';
    const page = await t.window(d);
    await page.click('#cardWhatsapp');
    assert.match(await until(() => toast(page)), /^אי אפשר לפתוח את התזכורת/);
    assert.equal(await page.locator('#toast.bad').count(), 1);
    assert.deepEqual(t.host.calls('xdg-open'), []);
  });
});
