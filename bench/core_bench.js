// Speed of the ledger core on the largest ledger the limits allow (bench/ledger.js). JSON.parse of
// the same text is the baseline, measured in the same run. Goals: normalize within 1.5x JSON.parse; a redraw (info, totals and
// months(D, 12), which the window runs on every change) within 100 ms.
//
// Run by hand: node bench/core_bench.js
'use strict';
const path = require('node:path');
const Core = require(path.join(__dirname, '../web/core.js'));
const { maximal } = require(path.join(__dirname, 'ledger.js'));

const RUNS = 15;

// Median and fastest of RUNS timings in milliseconds, after one run to warm up.
function time(fn) {
  fn();
  const ms = [];
  for (let i = 0; i < RUNS; i++) {
    const t = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  ms.sort((a, b) => a - b);
  return { med: ms[ms.length >> 1], min: ms[0] };
}

const text = JSON.stringify(maximal());
let sink = 0;

// The window's load: the document normalised once, the parsed text let go. Redraws are timed
// first, in the heap the window has then.
const D = Core.normalize(JSON.parse(text));
const info = time(() => { sink += Object.keys(Core.info(D)).length; });
const totals = time(() => { sink += Core.totals(D).n; });
const months = time(() => { sink += Core.months(D, 12).length; });
const redraw = time(() => {
  sink += Object.keys(Core.info(D)).length + Core.totals(D).n + Core.months(D, 12).length;
});

const parse = time(() => { sink += JSON.parse(text).entries.length; });
const parsed = JSON.parse(text);
const normalize = time(() => { sink += Core.normalize(parsed).entries.length; });
const load = time(() => { sink += Core.normalize(JSON.parse(text)).entries.length; });
const kit = time(() => { sink += Core.kitParts({ data: parsed }).body.length; });

const t = Core.totals(D);
console.log('ledger: %d congregants, %d entries, %s MB of JSON; %d owe %s',
  D.members.length, D.entries.length, (text.length / 1e6).toFixed(1), t.n, Core.money(t.owe));
console.log('node %s, %d runs each (median, fastest)\n', process.version, RUNS);
const row = (what, r, note) =>
  console.log('%s %s ms %s ms  %s', what.padEnd(34), r.med.toFixed(1).padStart(8), r.min.toFixed(1).padStart(8), note || '');
const x = (r) => (r.med / parse.med).toFixed(2) + 'x JSON.parse';
row('JSON.parse (baseline)', parse);
row('normalize', normalize, x(normalize) + '  goal 1.5x');
row('JSON.parse + normalize', load, x(load));
row('info', info);
row('totals', totals);
row('months(D, 12)', months);
row('redraw: info + totals + months', redraw, x(redraw) + '  goal 100 ms');
row('kitParts, the list of balances due', kit, x(kit));
if (sink === 0.5) console.log('');
