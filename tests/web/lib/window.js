'use strict';
// The main window against a host, for the page tests: one browser and one host for a test file,
// or a host of each test's own; a window that has read the stored ledger; the waits and reads the
// tests share.
//
// A host for each test (a window left behind must never save into the next test's ledger):
//   const t = hostPerTest();
//   it('…', async () => {
//     const page = await t.window(doc, { tab: '📊 דוחות' });
//     assert.ok(await until(() => stored(t.host).members.length === 10));
//   });
//
// One host for a whole file:
//   const { startSession, endSession, openWindow, stored, until } = require('./lib/window');
//   let browser;
//   let host;
//   before(async () => ({ browser, host } = await startSession()));
//   after(() => endSession({ browser, host }));
//   ...
//   const page = await openWindow(browser, host, { doc: Core.sample(), tab: '📊 דוחות' });
//   assert.ok(await until(() => stored(host).members.length === 10));
//   await page.context().close();

const { before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, launchBrowser, sleep } = require('./host');

const VIEWPORT = { width: 1400, height: 900 };

// startHost(opts) with the terms of use accepted, so that no first-run form stands in the way.
async function acceptedHost(opts) {
  const host = await startHost(opts);
  try {
    const r = await host.api('/api/accept', {});
    assert.equal(r.status, 200, `the terms could not be accepted: ${r.text}`);
  } catch (e) {
    await host.stop();
    throw e;
  }
  return host;
}

// One browser and one host (terms accepted) for a whole file; resolves with { browser, host }.
async function startSession(opts) {
  const browser = await launchBrowser();
  try {
    return { browser, host: await acceptedHost(opts) };
  } catch (e) {
    await browser.close();
    throw e;
  }
}

// Ends what startSession started; either may be missing when the start failed.
async function endSession({ browser, host } = {}) {
  await browser?.close();
  await host?.stop();
}

// Registers the hooks of a file whose tests each get a host of their own (terms accepted) and one
// window on it, both closed after the test; the browser is the file's. Returns t, where
// t.window(doc, opts) starts the test's host, stores doc and opens the window (openWindow's opts,
// over the file's windowOpts), and t.browser and t.host are the current ones.
function hostPerTest(hostOpts, windowOpts) {
  const t = { browser: null, host: null };
  let ctx = null;
  before(async () => {
    t.browser = await launchBrowser();
  });
  afterEach(async () => {
    await ctx?.close();
    await t.host?.stop();
    ctx = t.host = null;
  });
  after(() => t.browser?.close());
  t.window = async (doc, opts = {}) => {
    t.host = await acceptedHost(hostOpts);
    const page = await openWindow(t.browser, t.host, { doc, ...windowOpts, ...opts });
    ctx = page.context();
    return page;
  };
  return t;
}

// A browser context of its own, as one application window: 1400 × 900 unless context says else.
// windows: a Set that gets the context, for a test that closes all its windows at its end.
async function openContext(browser, { context, windows } = {}) {
  const ctx = await browser.newContext({ viewport: VIEWPORT, ...context });
  windows?.add(ctx);
  return ctx;
}

// Page time stands still from here on and moves only by page.clock.runFor.
async function stopClock(page) {
  await page.clock.install({ time: new Date('2030-03-01T10:00:00') });
  await page.clock.pauseAt(new Date('2030-03-01T10:00:01'));
}

// A window on host h, once its start has read the stored ledger.
// opts.doc:     a ledger stored through the API first, with an empty draft beside it
// opts.draft:   the draft stored through the API first (with doc, instead of the empty one)
// opts.clock:   true: page time stands still from the first moment (stopClock)
// opts.now:     instead, the page's date fixed at this local time while its timers run as usual
// opts.tab:     the label of the tab to open once the page is ready
// opts.context, opts.windows: as openContext takes them
// opts.prepare: function(page) run before the page loads, for listeners of the test's own
// opts.bodies:  page.saves holds the documents themselves, not null for each. A save's body is a
//               blob, which the browser shows only for a request it intercepts; and intercepting
//               every request holds up those of a closing window, which then never arrive.
// page.errors holds its uncaught errors, page.saves the documents it sent to /api/data, in order,
// page.savesOpen how many of those are still on their way.
async function openWindow(browser, h, opts = {}) {
  if (opts.doc != null) assert.equal((await h.api('/api/data', opts.doc)).status, 200);
  // What an earlier window left unrecorded would come back in this one.
  if (opts.draft !== undefined || opts.doc != null)
    assert.equal((await h.api('/api/draft', opts.draft ?? {})).status, 200);
  const page = await (await openContext(browser, opts)).newPage();
  page.errors = [];
  page.saves = [];
  page.savesOpen = 0;
  page.on('pageerror', (e) => page.errors.push(e.message));
  function isSave(r) {
    return new URL(r.url()).pathname === '/api/data';
  }
  page.on('request', (r) => {
    if (!isSave(r)) return;
    page.saves.push(opts.bodies ? JSON.parse(r.postData()) : null);
    page.savesOpen++;
  });
  function answered(r) {
    return isSave(r) && page.savesOpen--;
  }
  page.on('requestfinished', answered);
  page.on('requestfailed', answered);
  if (opts.bodies) await page.route('**/api/data', (r) => r.fallback());
  if (opts.prepare) await opts.prepare(page);
  if (opts.clock) await stopClock(page);
  else if (opts.now) await page.clock.setFixedTime(new Date(opts.now));
  const state = page.waitForResponse((r) => r.url().endsWith('/api/state'));
  await page.goto(await h.launch());
  await state;
  // The start wires the start button right before it hands the state to the page: from then on
  // the page shows the ledger and its timers are set.
  await page.waitForFunction(() => Base.$('startBtn').onclick !== null);
  if (opts.tab) await page.locator('.tabs [role=tab]', { hasText: opts.tab }).click();
  return page;
}

// The ledger as the host last wrote it.
function dataFile(h) {
  return path.join(h.appData, 'data.json');
}
function stored(h) {
  return JSON.parse(fs.readFileSync(dataFile(h), 'utf8'));
}

// Polls check (which may be async) every 25 ms until it gives a truthy value or ms have passed;
// resolves with its last value either way, for the assertion to judge.
async function until(check, ms = 4000) {
  for (const end = Date.now() + ms; ;) {
    const v = await check();
    if (v || Date.now() > end) return v;
    await sleep(25);
  }
}

// Once the window's saves have gone quiet: all answered, and no other for quietMs (a change saves
// 400 ms later; one made meanwhile follows the answer).
async function savesQuiet(page, quietMs = 450) {
  for (
    let n = -1, end = Date.now() + 30000;
    (n !== page.saves.length || page.savesOpen) && Date.now() < end;
  ) {
    n = page.saves.length;
    await sleep(quietMs);
  }
}

// The document the window saved last, once its saves have gone quiet: a burst of changes after
// the first `from` saves goes out as one save, or as one on its way and one after it.
async function savedAfter(page, from) {
  assert.ok(await until(() => page.saves.length > from), 'the change was saved');
  await savesQuiet(page);
  return page.saves.at(-1);
}

// Reads of the frame's elements by id, and of the message strip (null while it is hidden).
function shown(page, id) {
  return page.evaluate((i) => !Base.$(i).hidden, id);
}
function text(page, id) {
  return page.evaluate((i) => Base.$(i).textContent, id);
}
function toast(page) {
  return page.evaluate(() => (Base.$('toast').hidden ? null : Base.$('toastText').textContent));
}

module.exports = {
  acceptedHost,
  hostPerTest,
  startSession,
  endSession,
  openContext,
  openWindow,
  stopClock,
  dataFile,
  stored,
  until,
  savedAfter,
  savesQuiet,
  sleep,
  shown,
  text,
  toast,
};
