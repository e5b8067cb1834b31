// A large ledger's text parsed in steps: whatever the text, the value is JSON.parse's, and a
// ledger's entries are parsed in pieces, with pauses between them.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { parsing } from '../../web/core/reading.js';

// Every step run; the value and the pauses made.
function run(text, size) {
  const steps = parsing(text, size);
  let pauses = 0;
  let r = steps.next();
  for (; !r.done; r = steps.next()) pauses++;
  return { value: r.value, pauses };
}

function entries(n, more = () => ({})) {
  return Array.from({ length: n }, (_, i) => ({
    id: 'e' + i,
    member: 'm' + (i % 3),
    amt: i,
    ...more(i),
  }));
}

// The host's reply: the ledger under "data", records before and after its entries, and a draft
// whose journal has entries of its own.
function reply(es, extra = {}) {
  return {
    data: {
      members: [{ id: 'm0', name: 'א' }, { id: 'm1' }, { id: 'm2' }],
      entries: es,
      cur: 'm1',
      seats: [{ id: 's1' }, { id: 's2' }],
      yz: [{ id: 'y1', name: 'ב' }, { id: 'y2' }, { id: 'y3' }],
      settings: { name: 'בית הכנסת', funds: [{ id: 'f1' }, { id: 'f2' }] },
    },
    docs: '/home/x',
    draft: { journal: { entries: [{ id: 'j1' }, { id: 'j2' }] } },
    rev: 'r1',
    size: 1234,
    ...extra,
  };
}

test('parsed in pieces, a reply or a ledger is what JSON.parse makes of it, whatever its entries hold', () => {
  const cases = [
    ['a plain reply', reply(entries(400)), true],
    ['a bare ledger', { members: [], entries: entries(300), settings: {} }, true],
    [
      'notes that end as an entry does, or quote the key',
      reply(entries(300, (i) => ({ note: i % 7 ? '},{' : '"entries":[{"id":"x"},{"id":"y"}]' }))),
      true,
    ],
    [
      'entries with records in them',
      reply(entries(300, (i) => ({ parts: [{ a: i }, { b: i }] }))),
      true,
    ],
    ['the array empty, records after it', reply([]), false],
    // parsed again whole: the pieces were of the other array
    [
      'another "entries" before the ledger\'s',
      { draft: { entries: entries(200) }, ...reply(entries(200)) },
      false,
    ],
    [
      'text escaped in every way',
      reply(entries(300, (i) => ({ note: '\\"}\u05d0\n' + i + '\\' }))),
      true,
    ],
  ];
  for (const [what, doc, pieced] of cases) {
    const text = JSON.stringify(doc);
    for (const size of [1, 97, 2000, text.length]) {
      const { value, pauses } = run(text, size);
      assert.deepEqual(value, JSON.parse(text), what + ', pieces of ' + size);
      if (size === 97) assert.equal(pauses > 3, pieced, what + ': parsed in pieces');
    }
  }
});

test('a text that is no JSON throws as JSON.parse does, wherever the fault is', () => {
  const text = JSON.stringify(reply(entries(300)));
  const cases = [
    ['in a piece', text.replace('"e150"', '"e150')],
    ['after the entries', text.replace('"rev":"r1"', '"rev":r1')],
    ['before them', text.replace('"m1"}', '"m1"')],
    ['at its end', text.slice(0, -1)],
  ];
  for (const [what, bad] of cases) {
    assert.throws(() => JSON.parse(bad), SyntaxError, what);
    assert.throws(() => run(bad, 97), SyntaxError, what);
  }
});
