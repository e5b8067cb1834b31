// The congregants tab in real Chromium on the largest ledger the limits allow (bench/ledger.js:
// 20,000 congregants, 300,000 entries less the 100 left free for what it records, one congregant
// with 1,000 of them), against the sample ledger in the same run, each action made by real input
// (keys and clicks sent by the browser's input pipeline): a keystroke in the search field, opening
// a card of 1,000 entries with a click, recording an entry with Enter, and a detail committed with
// Tab to the next field; each timed as
// the browser itself times an input: from the input until the next frame is presented, the
// action's own task included (the longest event of the action; the browser reports from 16 ms).
// Then the longest the page stands still while that entry's save goes out and is answered, and
// while the page's first save does, which makes the whole text, as does the first save after the
// ledger was left alone. Goal: each within 100 ms.
//
// Run by hand after a build: node bench/congregants_bench.js (SORVEL_BIN names another binary)
'use strict';
const path = require('node:path');
const { startHost, launchBrowser } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require('../tests/web/lib/core.js').loadCore();
const { maximal, ROOM, ENTRY_LIMIT, MEMBER_LIMIT } = require(path.join(__dirname, 'ledger.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));

const RUNS = 7;
const GOAL_MS = 100;

function sample() {
  const d = Core.sample();
  for (const i of [0, 1]) d.members[i] = Core.member({ ...d.members[i], name: 'אאא ' + i });
  return d;
}

// Installed in the page: the browser's timings of inputs until their next frame, and a watch of
// the longest stretch in which the page could not run a timer (what a keystroke would wait).
function install() {
  const seen = [];
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) seen.push({ name: e.name, ms: e.duration, task: e.processingEnd - e.processingStart });
  }).observe({ type: 'event', durationThreshold: 16, buffered: true });
  let w = null;
  window.bench = {
    seen,
    watch() {
      w = { last: performance.now(), worst: 0, on: true };
      const tick = () => {
        const t = performance.now();
        w.worst = Math.max(w.worst, t - w.last);
        w.last = t;
        if (w.on) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
    },
    stop() {
      w.on = false;
      return w.worst;
    },
  };
}

// The actions, as a treasurer's keys and clicks.
const acts = {
  search: async (page, i) => {
    await page.focus('#memberSearch');
    await (i % 2 ? page.keyboard.press('Backspace') : page.keyboard.type('מ'));
  },
  open: (page, i) => page.click('#list [data-i="' + (i % 2) + '"]'),
  record: async (page) => {
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
  },
  // A detail committed by moving to the next field: the card is drawn around that field.
  detail: async (page, i) => {
    await page.fill('#detailAddress', 'רחוב ' + i);
    await page.keyboard.press('Tab');
  },
};

// An action made, and the browser's time for it: its longest event, from the input to the next
// frame presented; 16 ms when the browser reported none (it reports from 16 ms).
async function timed(page, act, i) {
  const before = await page.evaluate(() => bench.seen.length);
  await acts[act](page, i);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
  const got = await page.evaluate((n) => bench.seen.slice(n), before);
  return got.length ? Math.max(...got.map((e) => e.ms)) : 16;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's saves, whichever of its threads sends them: a change saves the whole document 400 ms
// later, so each run starts once that save has been answered.
function saves(page) {
  const s = { pending: 0, answered: 0 };
  const ours = (r) => new URL(r.url()).pathname === '/api/data';
  page.on('request', (r) => ours(r) && s.pending++);
  for (const ev of ['requestfinished', 'requestfailed']) {
    page.on(ev, (r) => {
      if (!ours(r)) return;
      s.pending--;
      s.answered++;
    });
  }
  s.quiet = async () => {
    await sleep(450);
    while (s.pending) await sleep(20);
  };
  return s;
}

async function measure(page, runs) {
  const s = saves(page);
  await page.evaluate(install);
  const time = async (act) => {
    const ms = [];
    for (let i = 0; i < runs; i++) {
      await s.quiet();
      ms.push(await timed(page, act, i));
    }
    return ms.sort((a, b) => a - b);
  };
  // The longest pause from the end of act until its save has been answered.
  const pause = async (act) => {
    await s.quiet();
    await timed(page, act, 0);
    const answered = s.answered;
    await page.evaluate(() => bench.watch());
    while (s.answered === answered || s.pending) await sleep(20);
    return page.evaluate(() => bench.stop());
  };
  const out = {};
  out.search = await time('search');
  await timed(page, 'search', 1); // the whole list again
  out.open = await time('open');
  // The first save of the page, which makes every part: the first entry recorded.
  out.first = [await pause('record')];
  out.record = await time('record');
  out.detail = await time('detail');
  out.save = [];
  for (let i = 0; i < runs; i++) out.save.push(await pause('record'));
  out.save.sort((a, b) => a - b);
  // A ledger left alone lets go of its text (after 20 s): the next save makes it all again.
  await sleep(25000);
  out.rested = [await pause('record')];
  return out;
}

async function run(browser, doc) {
  const host = await startHost();
  try {
    await host.api('/api/accept', {});
    const r = await host.api('/api/data', doc);
    if (r.status !== 200) throw new Error('the ledger was not stored: ' + r.text);
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(await host.launch());
    // The count as the page writes it, with the locale's thousands separator.
    await page.waitForFunction(
      (n) => document.getElementById('memberCount').textContent === (n === 1 ? 'מתפלל אחד' : n.toLocaleString('he-IL') + ' מתפללים'),
      doc.members.filter((m) => !m.arch).length,
      { timeout: 120000 },
    );
    const out = await measure(page, RUNS);
    await page.close();
    return out;
  } finally {
    await host.stop();
  }
}

(async () => {
  const browser = await launchBrowser();
  try {
    const base = await run(browser, sample());
    const big = await run(browser, maximal(ENTRY_LIMIT - ROOM, MEMBER_LIMIT));
    const mid = (ms) => ms[ms.length >> 1];
    const f = (n) => n.toFixed(1).padStart(7);
    const rows = [
      ['search keystroke, to its next frame', 'search'],
      ['open a card of 1,000 entries, to its next frame', 'open'],
      ['record an entry with Enter, to its next frame', 'record'],
      ['commit a detail with Tab, to its next frame', 'detail'],
      ['its save: longest pause of the page', 'save'],
      ['the first save: longest pause', 'first'],
      ['a save after 25 s alone: longest pause', 'rested'],
    ];
    console.log('congregants tab, ms                                 median  fastest  sample');
    for (const [label, k] of rows) console.log(label.padEnd(49) + f(mid(big[k])) + '  ' + f(big[k][0]) + f(mid(base[k])));
    for (const [label, k] of rows) {
      verdict(`${label}, the largest ledger`, mid(big[k]), 'ms', mid(base[k]), 'the sample ledger', { most: GOAL_MS });
    }
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
