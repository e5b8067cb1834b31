'use strict';
// Dialogs as a keyboard meets them, in Debian's chromium against the real host: each starts on its
// first field or main button, keeps Tab inside while open and gives the focus back; Escape closes
// only what is in front; red only for a question whose answer destroys; the terms open from the
// first run.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, endSession, openWindow, until, toast } = require('./lib/window');
const { startHost } = require('./lib/host');
const { loadCore } = require('./lib/core');

const Core = loadCore();
let browser;
let host;
before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

function focused(page) {
  return page.evaluate(
    () => document.activeElement.id || document.activeElement.textContent.trim(),
  );
}
function inside(page, id) {
  return page.evaluate((i) => document.getElementById(i).contains(document.activeElement), id);
}

describe('dialogs', () => {
  it('start on their first field or main button, keep Tab inside, and give the focus back', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    await page.focus('#settingsBtn');
    await page.keyboard.press('Enter');
    assert.equal(
      await until(async () => (await focused(page)) === 'settingsName'),
      true,
      'the settings start on their first field',
    );
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(i % 3 ? 'Tab' : 'Shift+Tab');
      assert.equal(await inside(page, 'settingsDlg'), true, 'Tab stays in the dialog');
    }
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), 'settingsBtn', 'the focus back where it was');

    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.click('#printDebts');
    assert.equal(
      await until(async () => (await focused(page)) === 'askYes'),
      true,
      'a question starts on its answer',
    );
    await page.context().close();
  });

  it('ask in red only when the answer destroys something', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    function yes() {
      return page.locator('#askYes').getAttribute('class');
    }
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.click('#printMembers');
    assert.equal(await yes(), 'btn btn--gold');
    await page.keyboard.press('Escape');
    await page.locator('.tabs [role=tab]', { hasText: 'מתפללים' }).click();
    await page.locator('#list .ci').first().click();
    await page.click('#detailDelete');
    assert.equal(await yes(), 'btn btn--bad');
    assert.match(await page.locator('#askYes').textContent(), /מחיקה/);
    await page.context().close();
  });

  it('close with Escape only what is in front, and leave an undo alone', async () => {
    const doc = Core.normalize({
      members: [{ id: 'a', name: 'אבי' }],
      entries: [{ member: 'a', amt: 10 }],
      cur: 'a',
    });
    const page = await openWindow(browser, host, { doc });
    await page.locator('#main [data-t]').first().click();
    await page.locator('#entryDlg').waitFor();
    await page.click('#entryDelete');
    assert.match(await until(() => toast(page)), /הרישום נמחק/);
    await page.keyboard.press('Escape');
    assert.match(await toast(page), /הרישום נמחק/, 'the undo is still there');
    await page.context().close();
  });

  it('show the terms of use from the first run, whose focus starts on the agreement', async () => {
    const fresh = await startHost();
    try {
      const page = await (await browser.newContext()).newPage();
      await page.goto(await fresh.launch());
      await page.locator('#firstRun').waitFor();
      assert.equal(await until(async () => (await focused(page)) === 'agree'), true);
      await page.getByText('תנאי השימוש', { exact: true }).click();
      assert.match(
        await page.locator('.termsText p').innerText(),
        /ללא אחריות מכל סוג.*נשמר רק במחשב הזה/s,
      );
      for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        assert.equal(await inside(page, 'about'), true);
      }
      await page.context().close();
    } finally {
      await fresh.stop();
    }
  });
});

describe('deleting an entry', () => {
  it('moves the focus to the next row, and asks first for one that carries a receipt number', async () => {
    const doc = Core.normalize({
      members: [{ id: 'a', name: 'אבי' }],
      entries: [
        { id: 'e1', member: 'a', date: '2030-01-01', kind: 'neder', amt: 10 },
        { id: 'e2', member: 'a', date: '2030-01-02', kind: 'neder', amt: 20 },
        { id: 'e3', member: 'a', date: '2030-01-03', kind: 'pay', amt: 30, rec: 7 },
      ],
      cur: 'a',
    });
    const page = await openWindow(browser, host, { doc });
    await page.focus('#main [data-t="e2"]');
    await page.keyboard.press('Enter');
    await page.locator('#entryDlg').waitFor();
    await page.click('#entryDelete');
    assert.equal(
      await until(
        async () =>
          (await page.evaluate(() => document.activeElement.getAttribute('data-t'))) === 'e1',
      ),
      true,
    );

    await page.click('#main [data-t="e3"]');
    await page.click('#entryDelete');
    assert.equal(await page.locator('#askDlg').isVisible(), true);
    assert.match(await page.locator('#askTitle').textContent(), /אישור מס׳ 7/);
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#main [data-t="e3"]').count(), 'kept until asked twice');
    await page.click('#entryDelete');
    await page.click('#askYes');
    assert.equal(
      await until(async () => (await page.locator('#main [data-t="e3"]').count()) === 0),
      true,
    );
    await page.context().close();
  });
});
