// Speed of the ledger core in node on the largest ledger the limits allow (bench/ledger.js).
// JSON.parse of the same text is the baseline, measured in the same run. Goals: normalize within
// 1.5x JSON.parse; Core's part of a redraw (the figures and months(D, 12)) within 100 ms, whether
// the change was a recorded entry or a corrected one, when the figures walk those entries alone,
// or any other (a congregant added), when they walk all. The window's whole redraw, to the frame
// shown, is bench/window_bench.js's.
// The save's text: JSON.stringify, which the window once ran on every save, against the parts
// made again after one recorded entry. The congregants a typed name may mean, within 100 ms
// whether their index is made first or not.
//
// With households on a quarter of the congregants (withHouseholds): normalize within 1.5x
// JSON.parse of that text, the coming weeks' family dates and who has not been called up each
// within 100 ms.
//
// Run by hand: node bench/core_bench.js
'use strict';
const path = require('node:path');
const Core = require('../tests/web/lib/core.js').loadCore();
const { maximal, withHouseholds } = require(path.join(__dirname, 'ledger.js'));
const { time, RUNS } = require(path.join(__dirname, 'timing.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));

const text = JSON.stringify(maximal());
let sink = 0;

// The window's load: the document normalised once, the parsed text let go. Redraws are timed
// first, in the heap the window has then.
const D = Core.normalize(JSON.parse(text));
const t = Core.totals(D);
const counts = [D.members.length, D.entries.length];
const whole = time(() => { sink += Core.figures()(D).totals.n; });
const months = time(() => { sink += Core.months(D, 12).length; });
const redraw = time(() => { sink += Core.figures()(D).totals.n + Core.months(D, 12).length; });
const stringify = time(() => { sink += JSON.stringify(D).length; });
const allParts = time(() => { sink += Core.texts()(D).length; });

// One more entry before each call, as the window records them.
const record = () => D.entries.push(Core.entry({ member: D.members[7].id, kind: 'pay', amt: 18 }));
const kept = Core.figures();
kept(D);
const one = time(() => { record(); sink += kept(D).totals.n; });
const recorded = time(() => { record(); sink += kept(D).totals.n + Core.months(D, 12).length; });
// One entry in the middle corrected before each call, as the editor does: the kept figures take
// that entry out and walk its new record, rather than walking all.
let at = D.entries.length >> 1;
const correct = () => {
  at = (at + 7919) % D.entries.length;
  D.entries[at] = Core.entry({ ...D.entries[at], amt: D.entries[at].amt + 1 });
};
const corrected = time(() => { correct(); sink += kept(D).totals.n + Core.months(D, 12).length; });
const parts = Core.texts();
parts(D);
const someParts = time(() => { record(); sink += parts(D).length; });

const parse = time(() => { sink += JSON.parse(text).entries.length; });
const parsed = JSON.parse(text);
const normalize = time(() => { sink += Core.normalize(parsed).entries.length; });
const load = time(() => { sink += Core.normalize(JSON.parse(text)).entries.length; });
const kit = time(() => { sink += Core.kitParts({ data: parsed }).body.length; });
// The ledger with households: its load, the reports tab's family dates, the gabbai's list.
const houseText = JSON.stringify(withHouseholds(maximal()));
const houseParsed = JSON.parse(houseText);
const houseParse = time(() => { sink += JSON.parse(houseText).entries.length; });
const houseNormalize = time(() => { sink += Core.normalize(houseParsed).entries.length; });
const H = Core.normalize(houseParsed);
const day = Core.today();
const coming = time(() => { sink += Core.coming(H, day, 14).length; });
const notCalled = time(() => { sink += Core.notCalled(H, day, 4, '').length; });
// The congregants a name typed in the batch sheet may mean: the index of their words is made once
// per change of the congregants, then each keystroke asks it.
const typed = D.members.slice(100, 150).map((c) => c.name.split(' ').reverse().join(' ').slice(0, -1));
const indexed = time(() => { sink += Core.likely()(D.members, typed[0]).found.length; });
const likely = Core.likely();
let ti = 0;
const asked = time(() => { sink += likely(D.members, typed[ti++ % typed.length]).found.length; });

console.log('ledger: %d congregants, %d entries, %s MB of JSON; %d owe %s',
  ...counts, (text.length / 1e6).toFixed(1), t.n, Core.money(t.owe));
console.log('node %s, %d runs each (median, fastest)\n', process.version, RUNS);
const row = (what, r, note) =>
  console.log('%s %s ms %s ms  %s', what.padEnd(34), r.med.toFixed(1).padStart(8), r.min.toFixed(1).padStart(8), note || '');
const x = (r) => (r.med / parse.med).toFixed(2) + 'x JSON.parse';
row('JSON.parse (baseline)', parse);
row('normalize', normalize, x(normalize) + '  goal 1.5x');
row('JSON.parse + normalize', load, x(load));
row('figures, every entry walked', whole);
row('figures, one entry more', one);
row('months(D, 12)', months);
row("Core's figures after any change", redraw, x(redraw) + '  goal 100 ms');
row("Core's figures after recording", recorded, x(recorded) + '  goal 100 ms');
row("Core's figures after correcting", corrected, x(corrected) + '  goal 100 ms');
row('save text: JSON.stringify', stringify, x(stringify));
row('save text: every part made', allParts, x(allParts));
row('save text: parts after one entry', someParts, x(someParts));
row('kitParts, the list of balances due', kit, x(kit));
row('likely names: index made and asked', indexed, x(indexed) + '  goal 100 ms');
row('likely names: a name asked', asked, x(asked) + '  goal 100 ms');
row('with households: JSON.parse', houseParse);
row('with households: normalize', houseNormalize, (houseNormalize.med / houseParse.med).toFixed(2) + 'x its JSON.parse  goal 1.5x');
row('with households: coming 14 days', coming, x(coming) + '  goal 100 ms');
row('with households: not called up', notCalled, x(notCalled) + '  goal 100 ms');
verdict('normalize, the largest ledger', normalize.med, 'ms', parse.med, 'JSON.parse of its text', { most: 1.5, ratio: true });
verdict("Core's figures after any change, in node", redraw.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict("Core's figures after recording an entry, in node", recorded.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict("Core's figures after correcting an entry, in node", corrected.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict('likely names of a typed name, the index made anew, in node', indexed.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict('likely names of a typed name, in node', asked.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict('normalize, the largest ledger with households on a quarter', houseNormalize.med, 'ms', houseParse.med, 'JSON.parse of its text', { most: 1.5, ratio: true });
verdict('the coming 14 days of family dates, with households, in node', coming.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
verdict('who has not been called up in 4 weeks, with households, in node', notCalled.med, 'ms', parse.med, 'JSON.parse', { most: 100 });
if (sink === 0.5) console.log('');
