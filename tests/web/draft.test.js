'use strict';
// Nothing typed is lost when the window closes, in Debian's chromium against the real host: the
// batch sheet and a quick entry begun are kept as the draft and come back at the next start, a
// field still being typed into is committed, and the closing question asks whenever anything is
// not yet on disk.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSession, endSession, openWindow, stored, until, toast } = require('./lib/window');
const { ledger } = require('./lib/core');

const NOW = '2030-03-15T12:00:00';

let browser;
let host;

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

function fixture() {
  return ledger([{ id: 'moshe', name: 'משה כהן', dues: 50 }], [], { cur: 'moshe' });
}

// The draft as the host keeps it, null while there is none.
function kept(h) {
  try {
    return JSON.parse(fs.readFileSync(path.join(h.appData, 'draft.json'), 'utf8'));
  } catch {
    return null;
  }
}

function rows(page) {
  return page.locator('#batchRows .bt');
}
function field(page, i, cls) {
  return rows(page)
    .nth(i)
    .locator('.' + cls);
}
function sheet(page) {
  return rows(page).evaluateAll((rs) =>
    rs.map((r) => [...r.querySelectorAll('input')].map((f) => f.value)).filter((v) => v.join('')),
  );
}

const SHEET = [
  ['משה כהן', 'ח״י', 'שלישי'],
  ['דוד לוי', '50', ''],
];

async function fillSheet(page) {
  await page.fill('#batchOccasion', 'שבת פרשת בא');
  await page.fill('#batchDate', '2030-03-09');
  for (let i = 0; i < SHEET.length; i++) {
    const [n, a, d] = SHEET[i];
    await field(page, i, 'bN').fill(n);
    await field(page, i, 'bA').fill(a);
    if (d) await field(page, i, 'bD').fill(d);
  }
}

async function closeWindow(page, opts = {}) {
  const closed = new Promise((r) => page.once('close', r));
  await page.close({ runBeforeUnload: !!opts.ask });
  await closed;
  await page.context().close();
}

describe('the draft', () => {
  it('keeps the batch sheet across a closed window, and recording it clears the draft', async () => {
    const page = await openWindow(browser, host, {
      doc: fixture(),
      now: NOW,
      tab: '🕍 רישום נדרים',
    });
    await fillSheet(page);
    // Closed right after the last keystroke, without the browser's question.
    await closeWindow(page);
    assert.equal(
      await until(() => kept(host)?.sheet?.rows?.length === 2),
      true,
      JSON.stringify(kept(host)),
    );

    const again = await openWindow(browser, host, { now: NOW });
    assert.match(
      await until(() => toast(again)),
      /^↩ חזר מה שהוקלד ועוד לא נרשם: גיליון הנדרים, 2 שורות\.$/,
    );
    await again.getByRole('button', { name: '🕍 לגיליון' }).click();
    assert.deepEqual(await sheet(again), SHEET);
    assert.equal(await again.locator('#batchDate').evaluate((el) => el.value), '2030-03-09');
    assert.equal(await again.inputValue('#batchOccasion'), 'שבת פרשת בא');
    // A row that opens by itself waits at the end, as ever.
    assert.deepEqual(
      await rows(again)
        .last()
        .locator('input')
        .evaluateAll((f) => f.map((x) => x.value)),
      ['', '', ''],
    );

    await again.click('#batchSave');
    await again.click('#askYes');
    assert.equal(await until(() => stored(host).entries.length === 2), true);
    assert.equal(
      await until(() => kept(host) && !('sheet' in kept(host))),
      true,
      JSON.stringify(kept(host)),
    );
    await closeWindow(again);

    const third = await openWindow(browser, host, { now: NOW, tab: '🕍 רישום נדרים' });
    assert.deepEqual(await sheet(third), []);
    assert.equal(await rows(third).count(), 5);
    await third.context().close();
  });

  it('is cleared with the sheet, after a question', async () => {
    const page = await openWindow(browser, host, {
      doc: fixture(),
      now: NOW,
      tab: '🕍 רישום נדרים',
    });
    await fillSheet(page);
    assert.equal(await until(() => kept(host)?.sheet?.rows?.length === 2), true);
    await page.click('#batchClear');
    assert.equal(await page.locator('#askTitle').textContent(), 'לנקות את הגיליון?');
    await page.click('#askYes');
    assert.deepEqual(await sheet(page), []);
    assert.equal(await rows(page).count(), 5);
    assert.equal(
      await until(() => kept(host) && !('sheet' in kept(host))),
      true,
      JSON.stringify(kept(host)),
    );
    assert.equal(stored(host).entries.length, 0);
    await closeWindow(page);
  });

  it('keeps a quick entry begun, on the card it was begun on', async () => {
    const page = await openWindow(browser, host, { doc: fixture(), now: NOW });
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '250');
    await page.fill('#quickNote', 'מזומן בבית');
    await closeWindow(page);
    assert.equal(await until(() => kept(host)?.quick?.amt === '250'), true);

    const again = await openWindow(browser, host, { now: NOW });
    assert.match(await until(() => toast(again)), /רישום שהתחיל בכרטיס של משה כהן/);
    assert.deepEqual(
      await again.evaluate(() =>
        ['quickKind', 'quickAmount', 'quickNote']
          .map((id) => Base.$(id).value)
          .concat(Base.$('quickMethodField').style.visibility),
      ),
      ['pay', '250', 'מזומן בבית', 'visible'],
    );
    // Recorded: nothing is left in the draft.
    await again.click('#quickAdd button[type=submit]');
    assert.equal(
      await until(() => stored(host).entries.some((e) => e.amt === 250 && e.kind === 'pay')),
      true,
    );
    assert.equal(await until(() => kept(host) && !('quick' in kept(host))), true);
    await closeWindow(again);
  });
});

describe('closing the window', () => {
  it('asks when only the draft is not on disk yet, and the answer waits for it', async () => {
    const page = await openWindow(browser, host, {
      doc: fixture(),
      now: NOW,
      tab: '🕍 רישום נדרים',
    });
    await page.fill('#batchRows .bt:first-child .bN', 'נסגר בשאלה');
    const asked = [];
    page.on('dialog', async (d) => {
      asked.push(d.type());
      assert.equal(await until(() => kept(host)?.sheet?.rows?.[0]?.[0] === 'נסגר בשאלה'), true);
      await d.dismiss();
    });
    await page.close({ runBeforeUnload: true });
    assert.equal(await until(() => asked.length === 1), true);
    assert.deepEqual(asked, ['beforeunload']);
    assert.match(
      await until(() => toast(page).then((t) => t && t.startsWith('✓ הכול נשמר') && t)),
      /אפשר לסגור/,
    );
    await closeWindow(page, { ask: true });
    assert.equal(asked.length, 1, 'once all is on disk the window closes without asking');
  });

  for (const ask of [false, true]) {
    it(`commits the field being typed into${ask ? ', and asks first' : ', closed without asking'}`, async () => {
      const page = await openWindow(browser, host, { doc: fixture(), now: NOW });
      await page.click('#detailAddress');
      await page.keyboard.type('רחוב הרצל 5');
      const asked = [];
      page.on('dialog', (d) => {
        asked.push(d.type());
        d.accept();
      });
      await closeWindow(page, { ask });
      // A busy machine may take a while to hand on a closing page's request.
      assert.equal(
        await until(() => stored(host).members[0].addr === 'רחוב הרצל 5', 10000),
        true,
        stored(host).members[0].addr,
      );
      assert.deepEqual(asked, ask ? ['beforeunload'] : []);
    });
  }
});
