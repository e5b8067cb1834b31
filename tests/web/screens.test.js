'use strict';
// Every view of the window at the three sizes a treasurer's screen has: written as pictures to
// test-results/screens/ to be looked at, and checked for what a picture shows badly: controls on
// top of one another, a field squeezed too narrow to type in, something fixed over a control.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSession, endSession, openWindow, toast, until } = require('./lib/window');
const { loadCore } = require('./lib/core');

const Core = loadCore();
const OUT = path.join(__dirname, '..', '..', 'test-results', 'screens');
const SIZES = [
  [1280, 720],
  [1400, 900],
  [1920, 1080],
];

// The sample ledger, with the long names and large amounts that break a layout.
function ledger() {
  const d = Core.sample();
  d.settings.name = 'בית הכנסת הגדול אהל משה ושערי תפילה';
  const c = d.members[0];
  d.members[0] = Core.member({
    ...c,
    name: 'כהן-טננבאום, אברהם יהושע העשיל',
    note: 'שורה אחת\nשורה שנייה',
  });
  d.entries.push(Core.entry({ member: c.id, kind: 'neder', amt: 12345678.5, date: Core.today() }));
  d.entries.push(
    Core.entry({ member: c.id, kind: 'pay', amt: 12345.5, date: Core.today(), rec: 99 }),
  );
  return d;
}

// What a picture would show wrong, as texts: overlapping controls, fields under 60 px, and
// controls under something else, among the controls in sight (in the dialog on top, if one is).
// In sight: inside every box that scrolls it and below the window's header, which stays on top
// of the page scrolled under it.
function faults() {
  const top = [...document.querySelectorAll('.overlay')].filter((o) => !o.hidden).pop();
  const scope = top ? top.querySelector('.dlg') : document;
  const head = top ? 0 : document.querySelector('.top').getBoundingClientRect().bottom;
  function inSight(el) {
    let r = el.getBoundingClientRect();
    r = {
      left: r.left,
      right: r.right,
      top: Math.max(r.top, head),
      bottom: Math.min(r.bottom, innerHeight),
      width: r.width,
    };
    for (let p = el.parentElement; p && r.bottom > r.top; p = p.parentElement) {
      if (getComputedStyle(p).overflowY === 'visible') continue;
      const q = p.getBoundingClientRect();
      r.top = Math.max(r.top, q.top);
      r.bottom = Math.min(r.bottom, q.bottom);
    }
    return r;
  }
  function shown(el) {
    return (
      getComputedStyle(el).visibility !== 'hidden' &&
      !el.closest('[hidden]') &&
      el.getClientRects().length > 0
    );
  }
  const all = [
    ...scope.querySelectorAll(
      'input:not([type=radio]):not([type=checkbox]):not([type=file]), select, textarea, button',
    ),
  ];
  const ctl = [];
  const rs = [];
  for (const el of all.filter(shown)) {
    if (top === undefined && el.closest('.top')) continue; // the header is always in sight
    const r = inSight(el);
    if (r.bottom - r.top < 4) continue;
    ctl.push(el);
    rs.push(r);
  }
  function name(el) {
    return (
      el.id || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 20) || el.tagName
    );
  }
  const out = [];
  for (let i = 0; i < ctl.length; i++) {
    if (/^(INPUT|SELECT|TEXTAREA)$/.test(ctl[i].tagName) && rs[i].width < 60)
      out.push('narrow ' + name(ctl[i]) + ' ' + rs[i].width);
    for (let j = i + 1; j < ctl.length; j++) {
      if (ctl[i].contains(ctl[j]) || ctl[j].contains(ctl[i])) continue;
      const a = rs[i];
      const b = rs[j];
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 2 && h > 2) out.push('overlap ' + name(ctl[i]) + ' / ' + name(ctl[j]));
    }
    // Whatever is drawn at the middle of a control's part in sight must be the control.
    const hit = document.elementFromPoint(
      (rs[i].left + rs[i].right) / 2,
      (rs[i].top + rs[i].bottom) / 2,
    );
    if (
      hit &&
      !ctl[i].contains(hit) &&
      !hit.contains(ctl[i]) &&
      !(ctl[i].labels && [...ctl[i].labels].some((l) => l.contains(hit)))
    ) {
      out.push('covered ' + name(ctl[i]) + ' by ' + (hit.id || hit.className || hit.tagName));
    }
  }
  return out;
}

// The fixed views, each reached from a fresh window.
const VIEWS = {
  card: async (page) => {
    await page.locator('#list .ci', { hasText: 'כהן-טננבאום' }).click();
    await page.locator('#main h2', { hasText: 'כהן-טננבאום' }).waitFor();
  },
  'card-toast': async (page) => {
    await VIEWS.card(page);
    await page.fill('#quickAmount', '50');
    await page.press('#quickAmount', 'Enter');
    await until(() => toast(page));
  },
  'card-scrolled': async (page) => {
    await VIEWS.card(page);
    await page.evaluate(() => scrollTo(0, document.body.scrollHeight));
  },
  batch: (page) => page.locator('.tabs [role=tab]', { hasText: '🕍 רישום נדרים' }).click(),
  reports: (page) => page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click(),
  editor: async (page) => {
    await VIEWS.card(page);
    await page.locator('#main [data-t]').first().click();
  },
  settings: (page) => page.click('#settingsBtn'),
  'new-congregant': async (page) => {
    await page.click('#addMemberBtn');
    await page.fill('#newMemberDues', '1,00');
    await page.click('#newMemberAdd'); // the reasons under the name and the dues
  },
  'backup-saved': async (page) => {
    await page.click('#backupBtn');
    await page.click('#backupSave');
    await until(() => toast(page));
  },
};

describe('the views at three sizes', () => {
  let s;
  before(async () => {
    fs.mkdirSync(OUT, { recursive: true });
    s = await startSession();
  });
  after(() => endSession(s));
  for (const [w, h] of SIZES) {
    it(`${w}×${h}: no control over another, none squeezed or covered`, async () => {
      const doc = ledger();
      const all = [];
      for (const [view, reach] of Object.entries(VIEWS)) {
        const page = await openWindow(s.browser, s.host, {
          doc,
          context: { viewport: { width: w, height: h } },
        });
        await reach(page);
        await page.waitForTimeout(350); // the message's rise
        await page.screenshot({ path: path.join(OUT, `${view}-${w}x${h}.png`) });
        for (const f of await page.evaluate(faults)) all.push(view + ': ' + f);
        assert.deepEqual(page.errors, [], view);
        await page.context().close();
      }
      assert.deepEqual(all, []);
    });
  }
});
