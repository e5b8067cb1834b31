// The congregants tab in real Chromium on the largest ledger the limits allow (20,000 congregants,
// 300,000 entries, one congregant with 1,000 of them), against the sample ledger in the same run:
// a keystroke in the search field until the list is painted, opening a card of 1,000 entries, and
// recording an entry until the card is painted. Goal: each within 100 ms.
//
// Run by hand after a build: node bench/congregants_bench.js (SORVEL_BIN names another binary)
'use strict';
const path = require('node:path');
const { startHost, launchBrowser } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require(path.join(__dirname, '../web/core.js'));

const MEMBERS = 20000;
const ENTRIES = 300000;
const LONG = 1000; // entries of the congregant whose card is opened
const RUNS = 7;
const GOAL_MS = 100;

let seed = 777;
function rand(n) {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
}

const FIRST = ['משה', 'אברהם', 'יצחק', 'יעקב', 'דוד', 'שלמה', 'יוסף', 'בנימין', 'אהרן', 'חיים', 'מנחם', 'נתן'];
const LAST = ['כהן', 'לוי', 'מזרחי', 'פרידמן', 'אברהמי', 'כץ', 'רוזן', 'שפירא', 'סגל', 'ברגר', 'ישראלי'];
const KINDS = ['neder', 'neder', 'neder', 'pay', 'pay', 'pay', 'dues', 'charge', 'adj'];

// The two congregants whose cards are opened come first by name.
function maximal() {
  const d = Core.blank();
  for (let i = 0; i < MEMBERS; i++) {
    d.members.push({
      id: 'm' + i,
      name: i < 2 ? 'אאא ' + i : FIRST[rand(FIRST.length)] + ' ' + LAST[rand(LAST.length)],
      phone: '05' + rand(10) + '-' + (1000000 + rand(9000000)),
      seat: String.fromCharCode(0x05d0 + rand(22)) + (1 + rand(300)),
      tribe: ['', 'kohen', 'levi', 'yisrael'][rand(4)],
      dues: 50,
      arch: rand(20) === 0 && i >= 2,
    });
  }
  const today = new Date();
  for (let i = 0; i < ENTRIES; i++) {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1095 + Math.floor((i * 1095) / ENTRIES), 12);
    const kind = KINDS[rand(KINDS.length)];
    d.entries.push({
      id: 'e' + i,
      member: i % (ENTRIES / LONG) === 0 ? 'm' + (i % 2) : 'm' + rand(MEMBERS),
      date: day.toISOString().slice(0, 10),
      kind,
      amt: (1 + rand(50000)) / 100,
      note: rand(3) ? '' : 'עלייה לתורה, שבת פרשת נח',
      method: kind === 'pay' ? 'cash' : '',
      rec: 0,
    });
  }
  d.cur = 'm1';
  return d;
}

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
