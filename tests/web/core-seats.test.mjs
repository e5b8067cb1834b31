// Seats as records: an older ledger's seat texts, who holds which, the yearly seat charge, the list.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { info } from '../../web/core/figures.js';
import { listTable } from '../../web/core/lists.js';
import { kitParts } from '../../web/core/print.js';
import { entry, normalize } from '../../web/core/records.js';
import { seatRange } from '../../web/core/seats.js';
import {
  chargeSeats,
  dropSeat,
  freeSeats,
  mendSeats,
  putSeat,
  seatPlan,
  seatsDone,
  seatsDue,
  setSeats,
} from '../../web/core/seatrun.js';
import { MAX_ENTRIES } from '../../web/core/tables.js';
import { slim } from '../../web/core/years.js';
import { ledger, atTime } from './lib/core.js';

function held(d) {
  return d.seats.map((s) => [s.label, s.holder, s.section, s.price]);
}

test("an older ledger's seat texts stay as they are until taken into the list, then the same seats every time", () => {
  const old = {
    members: [
      { id: 'a', name: 'אבי', seat: 'א12' },
      { id: 'b', name: 'בני', seat: 'ב3, ב10; ב2' },
      { id: 'c', name: 'גדי' },
    ],
    entries: [],
  };
  const d = normalize(old);
  assert.deepEqual(d.seats, [], 'the load adds nothing to the saved text');
  assert.deepEqual(
    d.members.map((c) => c.seat),
    ['א12', 'ב3, ב10; ב2', ''],
  );
  // The seat list shows them all the same, held, without section or price.
  assert.deepEqual(
    seatPlan(d).map((g) => [g.section, g.taken, g.free, g.rows.map((r) => [r.s.label, r.c.id])]),
    [
      [
        '',
        4,
        0,
        [
          ['א12', 'a'],
          ['ב2', 'b'],
          ['ב3', 'b'],
          ['ב10', 'b'],
        ],
      ],
    ],
  );
  assert.deepEqual(seatsDue(d, '2030'), { n: 0, sum: 0 }, 'no price, no charge');
  mendSeats(d);
  assert.deepEqual(held(d), [
    ['א12', 'a', '', 0],
    ['ב3', 'b', '', 0],
    ['ב10', 'b', '', 0],
    ['ב2', 'b', '', 0],
  ]);
  // The card's text is the summary of the seats, in the order of their numbers.
  assert.deepEqual(
    d.members.map((c) => c.seat),
    ['א12', 'ב2, ב3, ב10', ''],
  );
  const again = normalize(old);
  mendSeats(again);
  assert.deepEqual(again.seats, d.seats, 'the same ids from the same ledger');
  assert.deepEqual(normalize(JSON.parse(JSON.stringify(d))), d, 'and once saved');
  assert.equal(new Set(d.seats.map((s) => s.id)).size, 4);
  assert.ok(d.seats.every((s) => Object.isFrozen(s)));
});

test("a ledger with seats: the card's text agrees with the seats, and a text written without them decides", () => {
  const cases = [
    {
      why: 'a text that is the summary of the seats changes nothing',
      members: [{ id: 'a', seat: 'א1, א2' }],
      seats: [
        { id: 's2', label: 'א2', holder: 'a', price: 500 },
        { id: 's1', label: 'א1', holder: 'a', price: 500 },
      ],
      want: {
        seats: [
          ['א2', 'a', '', 500],
          ['א1', 'a', '', 500],
        ],
        texts: ['א1, א2'],
      },
    },
    {
      why: 'a text written without the seats (an older program) decides',
      members: [{ id: 'a', seat: 'ב7' }],
      seats: [
        { id: 's1', label: 'א1', holder: 'a', price: 500 },
        { id: 's7', label: 'ב7', price: 300 },
      ],
      want: {
        seats: [
          ['א1', '', '', 500],
          ['ב7', 'a', '', 300],
        ],
        texts: ['ב7'],
      },
    },
    {
      why: 'an emptied text frees the seats',
      members: [{ id: 'a', seat: '' }],
      seats: [{ id: 's1', label: 'א1', holder: 'a' }],
      want: { seats: [['א1', '', '', 0]], texts: [''] },
    },
    {
      why: 'a holder who names nobody leaves the seat free',
      members: [{ id: 'a' }],
      seats: [{ id: 's1', label: 'א1', holder: 'gone' }],
      want: { seats: [['א1', '', '', 0]], texts: [''] },
    },
    {
      why: 'at a load, the text of one who holds no seat stays as it is',
      members: [{ id: 'a', seat: 'א1' }],
      seats: [{ id: 's1', label: 'א1', section: 'צפון', price: 300 }],
      want: { seats: [['א1', '', 'צפון', 300]], texts: ['א1'] },
    },
    {
      why: 'taken into the list, a text meets the free seat of its label',
      mend: true,
      members: [{ id: 'a', seat: 'א1' }],
      seats: [{ id: 's1', label: 'א1', section: 'צפון', price: 300 }],
      want: { seats: [['א1', 'a', 'צפון', 300]], texts: ['א1'] },
    },
    {
      why: 'a seat held already is not taken by a second text',
      mend: true,
      members: [
        { id: 'a', seat: 'א1' },
        { id: 'b', seat: 'א1' },
      ],
      seats: [{ id: 's1', label: 'א1', holder: 'a' }],
      want: {
        seats: [
          ['א1', 'a', '', 0],
          ['א1', 'b', '', 0],
        ],
        texts: ['א1', 'א1'],
      },
    },
    {
      why: 'an emptied list stays empty for congregants without a text',
      members: [{ id: 'a' }],
      seats: [],
      want: { seats: [], texts: [''] },
    },
    {
      why: 'out-of-range fields are repaired',
      members: [],
      seats: [{ id: 7, label: '   ', price: -5 }, 'x'],
      want: {
        seats: [
          ['מקום', '', '', 0],
          ['מקום', '', '', 0],
        ],
        texts: [],
      },
    },
  ];
  for (const c of cases) {
    const d = normalize({ members: c.members, entries: [], seats: c.seats });
    if (c.mend) mendSeats(d);
    assert.deepEqual({ seats: held(d), texts: d.members.map((m) => m.seat) }, c.want, c.why);
  }
});

test('taking, changing and freeing seats keeps the holders’ texts', () => {
  const d = ledger([
    { id: 'a', name: 'אבי' },
    { id: 'b', name: 'בני' },
  ]);
  const s1 = putSeat(d, { label: 'א2', section: 'מזרח', price: 400, holder: 'a' });
  const s2 = putSeat(d, { label: 'א10', section: 'מזרח', price: 400, holder: 'a' });
  assert.equal(d.members[0].seat, 'א2, א10');
  putSeat(d, { id: s1.id, holder: 'b' });
  assert.deepEqual(
    d.members.map((c) => c.seat),
    ['א10', 'א2'],
  );
  putSeat(d, { id: s2.id, label: 'א11' });
  assert.equal(d.members[0].seat, 'א11', 'a new label reaches the holder');
  assert.equal(putSeat(d, { id: s2.id, holder: 'nobody' }).holder, '');
  assert.equal(d.members[0].seat, '');
  freeSeats(d, 'b');
  assert.equal(d.members[1].seat, '');
  assert.ok(d.seats.every((s) => !s.holder));
  assert.equal(dropSeat(d, s1.id), true);
  assert.equal(dropSeat(d, s1.id), false);
  assert.deepEqual(
    d.seats.map((s) => s.label),
    ['א11'],
  );
  // The card's text: a free seat of a label named is taken, a new label is a new seat, a seat
  // not named goes free.
  setSeats(d, 'a', 'א11, ב5');
  assert.deepEqual(
    d.seats.map((s) => [s.label, s.holder]),
    [
      ['א11', 'a'],
      ['ב5', 'a'],
    ],
  );
  assert.equal(d.seats[0].id, s2.id);
  setSeats(d, 'a', 'ב5');
  assert.deepEqual(
    d.seats.map((s) => [s.label, s.holder]),
    [
      ['א11', ''],
      ['ב5', 'a'],
    ],
  );
  assert.deepEqual(
    d.members.map((c) => c.seat),
    ['ב5', ''],
  );
  assert.ok(d.members.every((c) => Object.isFrozen(c)));
});

// At 1.3.2027: a holds two seats, b one at no price, c (archived) one, one seat is free.
function hall() {
  const d = ledger([
    { id: 'a', name: 'אבי' },
    { id: 'b', name: 'בני' },
    { id: 'c', name: 'גדי', arch: true },
  ]);
  putSeat(d, { id: 'sa1', label: 'א1', price: 600, holder: 'a' });
  putSeat(d, { id: 'sa2', label: 'א2', price: 450.5, holder: 'a' });
  putSeat(d, { id: 'sb', label: 'ב1', price: 0, holder: 'b' });
  putSeat(d, { id: 'sc', label: 'ג1', price: 300, holder: 'c' });
  putSeat(d, { id: 'sf', label: 'ד1', price: 300 });
  return d;
}

test('the yearly seat charge: one charge per taken seat at its price, dated on the year’s first day', () => {
  const cases = [
    { Y: '2027', date: '2027-01-01', note: 'דמי מקום א1 2027' },
    { Y: '5787', date: '2026-09-12', note: 'דמי מקום א1 תשפ״ז' }, // 1 Tishrei 5787
    { Y: '5788', date: '2027-10-02', note: 'דמי מקום א1 תשפ״ח' },
  ];
  for (const c of cases) {
    const d = hall();
    atTime('2027-03-01T10:00', () => {
      assert.deepEqual(seatsDue(d, c.Y), { n: 2, sum: 1050.5 }, c.Y);
      assert.equal(seatsDone(d, c.Y), false);
      assert.deepEqual(chargeSeats(d, c.Y), { n: 2, sum: 1050.5 }, c.Y);
    });
    assert.deepEqual(
      d.entries.map((e) => [e.member, e.date, e.kind, e.amt, e.note]),
      [
        ['a', c.date, 'charge', 600, c.note],
        ['a', c.date, 'charge', 450.5, c.note.replace('א1', 'א2')],
      ],
    );
    assert.equal(seatsDone(d, c.Y), true);
    assert.deepEqual(info(d).a.bal, 1050.5);
  }
});

test('never twice for one seat and year, whoever holds it; a seat taken later is charged once', () => {
  const d = hall();
  chargeSeats(d, '2027');
  assert.deepEqual(chargeSeats(d, '2027'), { n: 0, sum: 0 }, 'a second run');
  putSeat(d, { id: 'sa1', holder: 'b' }); // changed hands after the run
  putSeat(d, { id: 'sf', holder: 'b' }); // taken after the run
  assert.deepEqual(seatsDue(d, '2027'), { n: 1, sum: 300 });
  assert.deepEqual(chargeSeats(d, '2027'), { n: 1, sum: 300 });
  assert.deepEqual(chargeSeats(d, '2027'), { n: 0, sum: 0 });
  assert.deepEqual(chargeSeats(d, '2028'), { n: 3, sum: 1350.5 }, 'another year is its own');
  // A charge of the run deleted, or turned into another kind, no longer counts.
  const i = d.entries.findIndex((e) => e.tag === '2028/sf');
  d.entries[i] = entry({ ...d.entries[i], kind: 'neder' });
  assert.deepEqual(chargeSeats(d, '2028'), { n: 1, sum: 300 });
});

test('no seat charge for a closed year, a year that is none, or past the entry cap', () => {
  const cases = [
    { why: 'closed', Y: '2026', start: '2027-01-01', want: { n: 0, sum: 0 } },
    {
      why: 'the year after the closing',
      Y: '2027',
      start: '2027-01-01',
      want: { n: 2, sum: 1050.5 },
    },
    {
      why: 'a Hebrew year begun before the closing',
      Y: '5787',
      start: '2027-01-01',
      want: { n: 0, sum: 0 },
    },
    { why: 'no year', Y: 'abcd', start: '', want: { n: 0, sum: 0 } },
    { why: 'out of range', Y: '1700', start: '', want: { n: 0, sum: 0 } },
  ];
  for (const c of cases) {
    const d = hall();
    d.settings.start = c.start;
    assert.deepEqual(chargeSeats(d, c.Y), c.want, c.why);
    assert.equal(d.entries.length, c.want.n, c.why);
  }
  const d = hall();
  const old = entry({ member: 'a', date: '2024-01-01', amt: 1 });
  d.entries = new Array(MAX_ENTRIES - 1).fill(old);
  assert.deepEqual(chargeSeats(d, '2027'), { n: 0, sum: 0, full: true });
  assert.equal(d.entries.length, MAX_ENTRIES - 1);
});

test('the seat list by section: numbers in order, free seats said, printable and exportable', () => {
  const d = ledger([
    { id: 'a', name: 'אבי', phone: '050-1' },
    { id: 'b', name: 'בני' },
  ]);
  putSeat(d, { label: 'א10', section: 'מזרח', price: 500, holder: 'a' });
  putSeat(d, { label: 'א2', section: 'מזרח', price: 500 });
  putSeat(d, { label: '7', section: '', holder: 'b' });
  putSeat(d, { label: 'ב1', section: 'גלריה', price: 250, holder: 'b' });
  const plan = seatPlan(d);
  assert.deepEqual(
    plan.map((g) => [g.section, g.taken, g.free, g.rows.map((r) => [r.s.label, r.c && r.c.id])]),
    [
      ['גלריה', 1, 0, [['ב1', 'b']]],
      [
        'מזרח',
        1,
        1,
        [
          ['א2', null],
          ['א10', 'a'],
        ],
      ],
      ['', 1, 0, [['7', 'b']]],
    ],
  );
  const table = listTable(d, info(d), 'seats');
  assert.deepEqual(table.rows, [
    ['אזור', 'מקום', 'מחזיק', 'טלפון', 'מחיר לשנה'],
    ['גלריה', 'ב1', 'בני', '', 250],
    ['מזרח', 'א2', 'פנוי', '', 500],
    ['מזרח', 'א10', 'אבי', '050-1', 500],
    ['', '7', 'בני', '', 0],
  ]);
  const job = { data: d, kind: 'seats' };
  const out = kitParts(job);
  assert.equal(out.title, 'רשימת מקומות');
  assert.match(out.body, /מזרח · 1 תפוסים · 1 פנויים/);
  assert.match(out.body, /<td>א2<\/td><td><i>פנוי<\/i><\/td>/);
  assert.match(out.body, /ללא אזור/);
  const small = slim(job);
  assert.equal(small.data.entries.length, 0);
  assert.deepEqual(kitParts(small), out, 'the slim job prints the same');
});

test('a range of seats as a gabbai types it', () => {
  const cases = [
    ['א1-א3', ['א1', 'א2', 'א3']],
    ['א8 - 10', ['א8', 'א9', 'א10']],
    ['1–2', ['1', '2']],
    ['א5', ['א5']],
    ['א3-ב5', ['א3-ב5']], // two prefixes: one label as written
    ['א5-א3', ['א5-א3']],
    ['1-1000', ['1-1000']], // more than a hall holds
    ['   ', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(seatRange(text), want, text);
});
