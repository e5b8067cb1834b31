'use strict';
// The entry cap in the ledger's own rules: the dues run stops at it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadCore, ledger } = require('./lib/core');

const C = loadCore();

test('the dues run charges everyone up to the entry cap, and nobody when it would pass it', () => {
  const cases = [
    { dues: 2, want: { n: 2, sum: 100 } }, // exactly at the cap
    { dues: 3, want: { n: 0, sum: 0, full: true } },
  ];
  for (const c of cases) {
    const d = ledger(Array.from({ length: c.dues }, (_, i) => ({ id: 'm' + i, dues: 50 })));
    const old = C.entry({ member: 'm0', date: '2024-01-01', amt: 1 });
    d.entries = new Array(C.MAX_ENTRIES - 2).fill(old);
    assert.deepEqual(C.chargeDues(d, '2024-03'), c.want, c.dues + ' due');
    assert.equal(d.entries.length, C.MAX_ENTRIES - 2 + c.want.n);
  }
});
