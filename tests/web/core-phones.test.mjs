// Phone numbers as the ledger reads them: the form it writes, the international digits, the kind
// and whether WhatsApp can reach it.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { info } from '../../web/core/figures.js';
import { csv, csvRows, guessColumns, importPlan, listTable } from '../../web/core/lists.js';
import { phone, phoneIntl } from '../../web/core/phones.js';
import { blank, member } from '../../web/core/records.js';

test('phone reads Israeli and foreign numbers, puts back the 0 a spreadsheet strips, keeps the rest as written', () => {
  // typed, the text kept, intl, kind, added
  const cases = [
    // A mobile without its 0, as a spreadsheet leaves it: not Panama (+507).
    ['507772222', '0507772222', '972507772222', 'mobile', true],
    ['50-777-2222', '050-777-2222', '972507772222', 'mobile', true],
    ['36123456', '036123456', '97236123456', 'land', true],
    ['97234567', '097234567', '97297234567', 'land', true], // 09-7234567, not 972 and five digits
    ['0507772222', '0507772222', '972507772222', 'mobile', false],
    ['054 555 1212', '054 555 1212', '972545551212', 'mobile', false],
    ['03-6123456', '03-6123456', '97236123456', 'land', false],
    ['077-1234567', '077-1234567', '972771234567', 'land', false],
    ['+972-54-111-2222', '+972-54-111-2222', '972541112222', 'mobile', false],
    ['972541112222', '972541112222', '972541112222', 'mobile', false],
    ['+972 (0)54-111-2222', '+972 (0)54-111-2222', '972541112222', 'mobile', false],
    ['00972-2-6234567', '00972-2-6234567', '97226234567', 'land', false],
    ['+1 212 555 1234', '+1 212 555 1234', '12125551234', 'abroad', false],
    ['\u200F050-1234567\u200E', '050-1234567', '972501234567', 'mobile', false],
    ['טל׳ 052 1234567', 'טל׳ 052 1234567', '972521234567', 'mobile', false],
    // Not recognised: kept as typed, never given a 0.
    ['1-800-123', '1-800-123', '1800123', 'odd', false],
    ['12345678', '12345678', '12345678', 'odd', false],
    ['5077722221', '5077722221', '5077722221', 'odd', false],
    ['+972 54 111', '+972 54 111', '97254111', 'odd', false],
    ['+1+2', '+1+2', '12', 'odd', false],
    ['אין', 'אין', '', 'odd', false],
    ['', '', '', '', false],
    [null, '', '', '', false],
  ];
  for (const [v, text, intl, kind, added] of cases) {
    const p = phone(v);
    assert.deepEqual([p.text, p.intl, p.kind, p.added], [text, intl, kind, added], String(v));
    assert.equal(phoneIntl(v), intl, String(v));
  }
});

test('WhatsApp reaches a mobile or a number written with +, and says why not for the rest', () => {
  const cases = [
    ['507772222', '972507772222', ''],
    ['+972-54-111-2222', '972541112222', ''],
    ['+44 20 7946 0958', '442079460958', ''],
    ['03-6123456', '', /קווי/],
    ['36123456', '', /קווי/],
    ['1-800-123', '', /לא זוהה/],
    ['אין', '', /אין ספרות/],
    ['', '', /אין טלפון/],
  ];
  for (const [v, wa, why] of cases) {
    const p = phone(v);
    assert.equal(p.wa, wa, v);
    if (why) assert.match(p.why, why, v);
    else assert.equal(p.why, '', v);
  }
});

test('an import puts the 0 back, marks a number it does not know and meets one number however written', () => {
  const d = blank();
  d.members.push(member({ id: 'k', name: 'יעקב כץ', phone: '+972-50-777-2222' }));
  const rows = [
    ['שמעון לוי', '36123456'],
    ['ראובן אברהם', '1-800-123'],
    ['יעקב כ.', '507772222'],
    ['לאה גולן', '\u200E+972-54-111-2222'],
  ];
  const plan = importPlan(d, rows, ['name', 'phone'], 2, 0);
  assert.deepEqual(
    plan.add.map((c) => [c.name, c.phone]),
    [
      ['שמעון לוי', '036123456'],
      ['ראובן אברהם', '1-800-123'],
      ['לאה גולן', '+972-54-111-2222'],
    ],
  );
  assert.deepEqual(
    plan.same.map((s) => [s.row, s.c.id]),
    [[4, 'k']],
    'the same number without its 0',
  );
  assert.deepEqual(plan.zero, [2, 4]);
  assert.deepEqual(plan.odd, [3]);
});

test('a CSV of ours brings its phones back as they were, 0 and + kept', () => {
  const d = blank();
  const phones = ['+972-54-111-2222', '0507772222', '03-6123456', '1-800-123'];
  phones.forEach((p, i) =>
    d.members.push(member({ id: 'm' + i, name: 'מתפלל ' + 'אבגד'[i], phone: p })),
  );
  const table = listTable(d, info(d), 'members');
  const rows = csvRows(csv(table.rows, table.phone));
  assert.ok(
    rows.slice(1).every((r) => r[1].includes('\u200E')),
    'each phone leads with a left-to-right mark',
  );
  const { map } = guessColumns(rows[0]);
  const plan = importPlan(blank(), rows.slice(1), map, 2, 0, rows[0]);
  assert.deepEqual(
    plan.add.map((c) => c.phone),
    phones,
  );
  assert.deepEqual(plan.zero, []);
});
