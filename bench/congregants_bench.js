// The congregants tab in real Chromium on the largest ledger the limits allow (bench/ledger.js:
// 20,000 congregants, 300,000 entries, one congregant with 1,000 of them), against the sample
// ledger in the same run: a keystroke in the search field until the list is painted, opening a
// card of 1,000 entries, and recording an entry until the card is painted. Goal: each within 100 ms.
//
// Run by hand after a build: node bench/congregants_bench.js (SORVEL_BIN names another binary)
'use strict';
const path = require('node:path');
const { startHost, launchBrowser } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require(path.join(__dirname, '../web/core.js'));
const { maximal } = require(path.join(__dirname, 'ledger.js'));

const RUNS = 7;
const GOAL_MS = 100;

function sample() {
  const d = Core.sample();
  d.members[0].name = 'אאא 0';
  d.members[1].name = 'אאא 1';
  return d;
}

// Runs in the page: each action from a quiet page until the frame after it is painted. A change
// saves the whole document 400 ms later, so each run waits for that save to be answered first.
async function measure(runs) {
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let saving = 0;
  const realFetch = window.fetch;
  window.fetch = function (url, opt) {
    if (url !== '/api/data') return realFetch.apply(this, arguments);
    saving++;
    return realFetch.apply(this, arguments).finally(() => saving--);
  };
  const quiet = async () => {
    await new Promise((r) => setTimeout(r, 450));
    while (saving) await new Promise((r) => setTimeout(r, 20));
    await painted();
  };
  const time = async (fn) => {
    const ms = [];
    for (let i = 0; i < runs; i++) {
      await quiet();
      const t0 = performance.now();
      fn(i);
      await painted();
      ms.push(performance.now() - t0);
    }
    return ms.sort((a, b) => a - b);
  };
  const q = document.getElementById('q');
  const type = (v) => {
    q.value = v;
    q.dispatchEvent(new Event('input'));
  };
  const out = {};
  out.search = await time((i) => type(i % 2 ? '' : 'מ'));
  type('');
  out.open = await time((i) => document.querySelector('#list [data-i="' + (i % 2) + '"]').click());
  out.record = await time(() => {
    document.getElementById('qAmt').value = '18';
    document.getElementById('qa').requestSubmit();
  });
  return out;
}

async function run(browser, doc) {
  const host = await startHost();
  try {
    await host.api('/api/accept', {});
    const r = await host.api('/api/data', doc);
    if (r.status !== 200) throw new Error('the ledger was not stored: ' + r.text);
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(host.url);
    await page.waitForFunction((n) => document.getElementById('cnt').textContent === n + ' מתפללים',
      doc.members.filter((m) => !m.arch).length, { timeout: 120000 });
    const out = await page.evaluate(measure, RUNS);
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
    const big = await run(browser, maximal());
    const mid = (ms) => ms[ms.length >> 1];
    const f = (n) => n.toFixed(1).padStart(7);
    const rows = [
      ['search keystroke', 'search'],
      ['open a card of 1,000 entries', 'open'],
      ['record an entry', 'record'],
    ];
    console.log('congregants tab, ms until painted      median  fastest  sample   ratio  goal');
    for (const [label, k] of rows) {
      const m = mid(big[k]);
      console.log(
        label.padEnd(38) + f(m) + '  ' + f(big[k][0]) + f(mid(base[k])) + '  ' + (m / mid(base[k])).toFixed(1).padStart(5) + 'x' +
        (m <= GOAL_MS ? '  ok' : '  over ' + GOAL_MS),
      );
    }
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
