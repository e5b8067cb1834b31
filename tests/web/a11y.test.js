'use strict';
/* global axe */
// The window and the kit page as a screen reader meets them, checked by axe-core in Debian's
// chromium against the real host: no violation of serious or critical impact in any tab, with a
// card open, with the dialogs open, and on a printout; the tabs a tab list with the arrow keys.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startSession, endSession, openWindow, until } = require('./lib/window');
const { loadCore } = require('./lib/core');

const Core = loadCore();
const AXE = path.join(__dirname, '../../node_modules/axe-core/axe.min.js');

let browser;
let host;
before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// The serious and critical violations on the page as it stands, one line each.
async function violations(page) {
  if (!(await page.evaluate(() => typeof axe === 'object'))) await page.addScriptTag({ path: AXE });
  const r = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
  return r.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

describe('screen readers', () => {
  it('find nothing serious in any tab, card or dialog of the window', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    const states = [
      ['congregants', async () => {}],
      ['a card', () => page.locator('#list .ci').first().click()],
      ['the entry editor', () => page.locator('#main [data-t]').first().click()],
      [
        'the batch sheet',
        async () => {
          await page.keyboard.press('Escape');
          await page.locator('.tabs [role=tab]', { hasText: 'רישום' }).click();
        },
      ],
      ['reports', () => page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click()],
      ['a question', () => page.click('#printDebts')],
      [
        'the settings',
        async () => {
          await page.keyboard.press('Escape');
          await page.click('#settingsBtn');
        },
      ],
      [
        'the backup dialog',
        async () => {
          await page.keyboard.press('Escape');
          await page.click('#backupBtn');
        },
      ],
      [
        'the about dialog',
        async () => {
          await page.keyboard.press('Escape');
          await page.click('#aboutBtn');
        },
      ],
      [
        'a new congregant, with a reason under a field',
        async () => {
          await page.click('#aboutX');
          await page.click('#addMemberBtn');
          await page.fill('#newMemberDues', '1,00');
          await page.click('#newMemberAdd');
          await page.locator('#newMemberNameWhy').waitFor();
        },
      ],
    ];
    for (const [name, to] of states) {
      await to();
      assert.deepEqual(await violations(page), [], name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('find nothing serious on a printout', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    const before = host.calls('browser').length;
    await page.locator('#list .ci').first().click();
    await page.click('#cardPrint');
    const kit = await until(() =>
      host
        .calls('browser')
        .slice(before)
        .find((a) => a[0].includes('/kit?')),
    );
    assert.ok(kit, 'a print window was asked for');
    const printout = await page.context().newPage();
    await printout.goto(kit[0].slice('--app='.length).replace('auto=1&', ''));
    await printout.locator('table').first().waitFor();
    assert.deepEqual(await violations(printout), []);
    await page.context().close();
  });

  it('read the hints in empty fields at 4.5:1 on the lightest panel', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    const [hint, panel] = await page.evaluate(() => [
      getComputedStyle(document.getElementById('memberSearch'), '::placeholder').color,
      getComputedStyle(document.documentElement).getPropertyValue('--panel').trim(),
    ]);
    function rgb(c) {
      return c.startsWith('#')
        ? [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16))
        : c.match(/\d+/g).slice(0, 3).map(Number);
    }
    function lum(c) {
      const [r, g, b] = rgb(c).map((v) =>
        v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4,
      );
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    }
    const ratio = (lum(hint) + 0.05) / (lum(panel) + 0.05);
    assert.ok(ratio >= 4.5, `${hint} on ${panel}: ${ratio.toFixed(2)}:1`);
    await page.context().close();
  });

  it('reach the tabs as one tab list, moved along by the arrow keys', async () => {
    const page = await openWindow(browser, host, { doc: Core.sample() });
    function tabs() {
      return page
        .locator('.tabs [role=tab]')
        .evaluateAll((ts) =>
          ts.map((t) => [t.textContent, t.getAttribute('aria-selected'), t.tabIndex]),
        );
    }
    assert.deepEqual(await tabs(), [
      ['👥 מתפללים', 'true', 0],
      ['🕍 רישום נדרים', 'false', -1],
      ['📊 דוחות', 'false', -1],
    ]);
    await page.locator('.tabs [role=tab]').first().focus();
    await page.keyboard.press('ArrowLeft'); // the next tab, right to left
    assert.deepEqual(
      (await tabs()).map((t) => t[1]),
      ['false', 'true', 'false'],
    );
    assert.equal(await page.locator('#paneBatch').isVisible(), true);
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tabReports');
    assert.equal(await page.locator('#paneReports').isVisible(), true);
    await page.keyboard.press('ArrowLeft'); // past the last: back to the first
    assert.deepEqual(
      (await tabs()).map((t) => t[1]),
      ['true', 'false', 'false'],
    );
    await page.context().close();
  });
});
