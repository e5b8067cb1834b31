// Names: the congregants a typed name most likely means, the ledger's name order and the sort by
// surname, and first names and surnames joined on import.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { guessColumns, importPlan } from '../../web/core/lists.js';
import { likely, nameWords, surnameFirst } from '../../web/core/names.js';
import { blank, member, normalize } from '../../web/core/records.js';
import { ledger } from './lib/core.js';

function people(names) {
  return names.map((n, i) =>
    member(typeof n === 'string' ? { id: 'p' + i, name: n } : { id: 'p' + i, ...n }),
  );
}

test('a typed name finds the congregants it most likely means, best first', () => {
  const list = people([
    'לוי יצחק',
    'כהן משה',
    'בירנבאום',
    'שטרן יעקב',
    'אברהם דוד',
    'דוד אברהמי',
    { name: 'גולדברג ברוך', arch: true },
    'גולדברג אשר',
  ]);
  const find = likely();
  // typed; the names found, best first; whether the first is the only one of its kind; whether
  // it has the very words typed
  const cases = [
    ['יצחק לוי', ['לוי יצחק'], true, true], // the same words in another order
    ['  יעקב ,שטרן ', ['שטרן יעקב'], true, true],
    ['שטרנ יעקב', ['שטרן יעקב'], true, true], // a final letter typed as its plain form
    ['כהן', ['כהן משה'], true, false], // the only Cohen
    ['בירנבום', ['בירנבאום'], true, false], // one letter (א) dropped
    ['בירנבאם', ['בירנבאום'], true, false], // a vav dropped
    ['שטרן יעקוב', ['שטרן יעקב'], true, false], // a vav added
    ['שתרן יעקב', ['שטרן יעקב'], true, false], // a letter changed
    ['יצחק לויים', [], false, false], // two letters off
    ['זלמנוביץ', [], false, false],
    ['לי', [], false, false], // too short to be one letter from לוי
    ['דוד', ['אברהם דוד', 'דוד אברהמי'], false, false], // a first name in two congregants
    ['אברהם', ['אברהם דוד', 'דוד אברהמי'], true, false], // the word itself before a near one
    ['גולדברג', ['גולדברג אשר', 'גולדברג ברוך'], false, false], // the archived one after
    ['', [], false, false],
  ];
  for (const [typed, want, sure, same] of cases) {
    const r = find(list, typed);
    assert.deepEqual([r.found.map((c) => c.name), r.sure, r.same], [want, sure, same], typed);
  }
});

test('a surname that is not unique offers every congregant of it, and none when too many share it', () => {
  const find = likely();
  const two = people(['כהן משה', 'כהן אהרן', 'לוי כהן']);
  // "לוי כהן" has Cohen as a first name here: one word of a longer name still counts.
  assert.deepEqual(find(two, 'כהן'), { found: two, sure: false, same: false });
  assert.deepEqual(find(two, 'אהרן כהן'), { found: [two[1]], sure: true, same: true });
  const many = people(['כהן א', 'כהן ב', 'כהן ג', 'כהן ד', 'כהן ה', 'כהן ו']);
  assert.deepEqual(find(many, 'כהן'), { found: [], sure: false, same: false });
  assert.deepEqual(find(many, 'כהן ד').found, [many[3]]);
  // Two congregants of one name are offered once: the first takes a pledge in it.
  const twice = people(['לוי יצחק', 'לוי יצחק']);
  assert.deepEqual(find(twice, 'יצחק לוי'), { found: [twice[0]], sure: true, same: true });
  // Many of the very words typed are still offered: one of them is meant, not a new one.
  const written = people([
    'לוי יצחק',
    'לוי, יצחק',
    'יצחק-לוי',
    'לוי.יצחק',
    'יצחק לוי.',
    'לוי  יצחק',
    'לוי יצחק,',
  ]);
  const r = find(written, 'יצחק לוי');
  assert.deepEqual([r.found.length, r.sure, r.same], [5, false, true]);
});

test('the index follows the congregants as they change', () => {
  const find = likely();
  const list = people(['לוי יצחק']);
  assert.deepEqual(find(list, 'רוזן').found, []);
  const more = list.concat(member({ id: 'r', name: 'רוזן שמעון' }));
  assert.deepEqual(
    find(more, 'רוזן').found.map((c) => c.id),
    ['r'],
  );
  const renamed = [member({ id: 'p0', name: 'לוין יצחק' })];
  assert.deepEqual(
    find(renamed, 'לוי').found.map((c) => c.name),
    ['לוין יצחק'],
  );
});

test('the words of a name are the same whatever stands between them', () => {
  const cases = [
    ['כהן, משה', ['כהן', 'משה']],
    ['בן-דוד\u05BEיוסף', ['בן', 'דוד', 'יוסף']],
    [' משה   כהן ', ['משה', 'כהן']],
    ['ר. אליהו', ['ר', 'אליהו']],
    ['', []],
  ];
  for (const [name, want] of cases) assert.deepEqual(nameWords(name), want, name);
});

test('the name order is kept, or guessed from the names when it is missing', () => {
  function order(names, nameOrder) {
    return normalize({ members: people(names), settings: { nameOrder } }).settings.nameOrder;
  }
  const cases = [
    [['לוי יצחק', 'כהן משה', 'פרידמן שרה'], undefined, 'last'],
    [['יצחק לוי', 'משה כהן', 'שרה פרידמן'], undefined, 'first'],
    [['כהן, משה', 'רוזן, א'], undefined, 'last'],
    [['לוי ישראל', 'דוד משה'], undefined, 'first'], // nothing tells: the first name first
    [[], 'bad', 'first'],
    [['יצחק לוי'], 'last', 'last'],
    [['לוי יצחק'], 'first', 'first'],
  ];
  for (const [names, given, want] of cases)
    assert.equal(order(names, given), want, names.join(', '));
  assert.equal(blank().settings.nameOrder, 'first');
});

test('the sort key puts the surname first in either order', () => {
  const cases = [
    ['משה כהן', 'first', 'כהן משה'],
    ['משה אהרן כהן', 'first', 'כהן משה אהרן'],
    ['כהן משה', 'last', 'כהן משה'],
    ['כהן, משה', 'first', 'כהן משה'],
    ['כהן, משה', 'last', 'כהן משה'],
    ['אליהו', 'first', 'אליהו'],
  ];
  for (const [name, order, want] of cases)
    assert.equal(surnameFirst(name, order), want, name + ' ' + order);
});

test("an import joins the first-name and surname columns in the ledger's order", () => {
  const rows = [
    ['משה', 'כהן', '050-1234567'],
    ['', 'לוי', ''],
    ['יצחק', 'לוי', ''],
  ];
  const { map } = guessColumns(['שם פרטי', 'שם משפחה', 'טלפון']);
  for (const [nameOrder, want] of [
    ['first', ['משה כהן', 'לוי']],
    ['last', ['כהן משה', 'לוי']],
  ]) {
    const d = ledger([{ id: 'l', name: 'לוי יצחק' }]);
    d.settings.nameOrder = nameOrder;
    const plan = importPlan(d, rows, map, 2, 0);
    assert.deepEqual(
      plan.add.map((c) => c.name),
      want,
      nameOrder,
    );
    // Either way the row of יצחק לוי meets the congregant already there.
    assert.deepEqual(
      plan.same.map((s) => [s.row, s.c && s.c.id]),
      [[4, 'l']],
      nameOrder,
    );
  }
});
