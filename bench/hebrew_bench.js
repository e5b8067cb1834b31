// Speed of the Hebrew calendar as the window draws with it: a card's or a statement's rows, each
// with its Hebrew date, and the batch sheet's occasion. The civil date (Core.dShow) of the same
// rows is the baseline, measured in the same run. Goals: 500 rows' Hebrew dates within 5 ms once
// their days were seen, and within 50 ms for days never seen (a new year's readings included);
// the readings of every Sabbath of 60 years within 100 ms from nothing.
//
// Run by hand: node bench/hebrew_bench.js
'use strict';
const path = require('node:path');
const Core = require('../tests/web/lib/core.js').loadCore();
const { time } = require(path.join(__dirname, 'timing.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));

let sink = 0;
// 500 rows over two years, as a long account has them.
const rows = [];
for (let i = 0; i < 500; i++) rows.push(Core.addDays('2025-01-01', Math.floor(i * 1.5)));
const civil = time(() => { for (const k of rows) sink += Core.dShow(k).length; });
const seen = time(() => { for (const k of rows) sink += Core.hDate(k).length; });

// Days never seen: a fresh Core each run (its caches empty), each row a day of its own.
let fresh = 0;
const never = time(() => {
  const C = require('../tests/web/lib/core.js').loadCore();
  const t = process.hrtime.bigint();
  for (let i = 0; i < 500; i++) sink += C.hDate(Core.addDays('1990-01-01', i * 23)).length;
  fresh = Number(process.hrtime.bigint() - t) / 1e6;
});
const occasions = time(() => { for (const k of rows) sink += Core.occasion(k, true).length; });
let sabbaths = 0;
const years = time(() => {
  const C = require('../tests/web/lib/core.js').loadCore();
  const t = process.hrtime.bigint();
  for (let k = '2000-01-01'; k < '2060-01-01'; k = C.addDays(k, 7)) if (C.reading(k, true)) sink++;
  sabbaths = Number(process.hrtime.bigint() - t) / 1e6;
});

const row = (name, r, base) => console.log('%s  median %s ms, fastest %s ms%s', name.padEnd(44),
  r.med.toFixed(2), r.min.toFixed(2), base ? ' (' + (r.med / base.med).toFixed(1) + '× the civil dates)' : '');
row('500 civil dates (baseline)', civil);
row('500 Hebrew dates, days seen', seen, civil);
console.log('%s  %s ms (last run)', '500 Hebrew dates, days never seen'.padEnd(44), fresh.toFixed(2));
row('500 occasions', occasions, civil);
console.log('%s  %s ms (last run)', 'every Sabbath 2000-2060, from nothing'.padEnd(44), sabbaths.toFixed(2));
verdict('500 Hebrew dates, days seen', seen.med, 'ms', civil.med, '500 civil dates', { most: 5 });
verdict('500 Hebrew dates, days never seen', fresh, 'ms', civil.med, '500 civil dates', { most: 50 });
verdict('every Sabbath 2000-2060, from nothing', sabbaths, 'ms', 0, 'no baseline', { most: 100 });
void never;
void years;
if (sink < 0) console.log(sink);
