// Lists in and out of spreadsheets: CSV text that a spreadsheet shows and never runs, files read
// in the encodings and separators spreadsheet programs write, and what an import would do.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import './lib/build.mjs';
import { today } from '../../web/core/dates.js';
import { info } from '../../web/core/figures.js';
import {
  cellRef,
  csv,
  csvRows,
  dateFormat,
  decodeFile,
  guessColumns,
  importPlan,
  listDoc,
  listTable,
  serialDate,
  unzip,
  zipEntries,
} from '../../web/core/lists.js';
import { money } from '../../web/core/money.js';
import { blank } from '../../web/core/records.js';
import { mendSeats, putSeat } from '../../web/core/seatrun.js';
import { atTime, ledger } from './lib/core.js';

const HERE = import.meta.dirname ?? path.dirname(new URL(import.meta.url).pathname);

function fixture(name) {
  return fs.readFileSync(path.join(HERE, 'fixtures', name));
}
function rowsOf(name) {
  return csvRows(decodeFile(fixture(name)).text);
}

test('a CSV cell that a spreadsheet would run is written as text, plain numbers stay numbers', () => {
  const cases = [
    ['=SUM(A1:A2)', "'=SUM(A1:A2)"],
    ['+972-50-1234567', "'+972-50-1234567"],
    ['-18', '-18'],
    [-18, '-18'],
    ['-1x', "'-1x"],
    ['@cmd', "'@cmd"],
    ['\tx', "'\tx"],
    ['\rx', '"\'\rx"'],
    ['50', '50'],
    [12.5, '12.5'],
    ['כהן, משה', '"כהן, משה"'],
    ['אמר "תודה"', '"אמר ""תודה"""'],
    ['שתי\nשורות', '"שתי\nשורות"'],
    [null, ''],
  ];
  for (const [v, want] of cases) assert.equal(csv([[v]]), want + '\r\n', JSON.stringify(v));
  assert.equal(
    csv([
      ['a', 1],
      ['b', ''],
    ]),
    'a,1\r\nb,\r\n',
  );
});

test('the formula guard looks past what shows nothing, and comes off again on import', () => {
  const G = "'"; // [value, whether the guard goes before it]
  const cases = [
    ['=1+1', true],
    [' =1+1', true],
    ['\u200f=1+1', true],
    ['\u200e\u202b+1', true],
    ['\ufeff=1', true],
    ['\u00a0\u00a0@x', true],
    ['\u2067-x', true],
    [' -18', false],
    ['\u200f-18.5', false],
    ["'=1+1", true], // an apostrophe of its own survives the trip
    [" ' =1", true],
    ["''", false],
    ["'-18", false],
    ["'abc", false],
    ['a=1', false],
    ['\n=1', false],
    ['', false],
  ];
  for (const [v, guard] of cases) {
    const line = csv([[v, 'x']]);
    const cell = (guard ? G : '') + v;
    assert.equal(
      line,
      (/[\n"]/.test(cell) ? '"' + cell + '"' : cell) + ',x\r\n',
      JSON.stringify(v),
    );
    assert.deepEqual(csvRows(line), [[v, 'x']], JSON.stringify(v) + ' comes back as it went out');
  }
  // An apostrophe that the guard would not have written is the file's own.
  assert.deepEqual(csvRows("'abc,'-5,'\n"), [["'abc", "'-5", "'"]]);
});

test('an imported note keeps its lines, and gathers the columns given to it under their headings', () => {
  const head = ['שם', 'הערה', 'דוא"ל', 'טלפון'];
  const rows = csvRows('"שרה לוי","שורה א\r\nשורה ב",sara@example.com,050-1\r\n');
  const plan = importPlan(blank(), rows, guessColumns(head).map, 2, 0, head);
  assert.equal(plan.add[0].note, 'שורה א\nשורה ב\nדוא"ל: sara@example.com');
  // Without a heading row the value goes in alone; an empty cell adds nothing.
  const bare = importPlan(blank(), [['א', '', 'x@y.z']], ['name', 'note', 'note'], 1, 0);
  assert.equal(bare.add[0].note, 'x@y.z');
});

test('files are read in the encoding and with the separator they were saved with', () => {
  const cases = [
    [
      'members-1255.csv',
      'Windows-1255',
      ['משה כהן', '050-1234567', 'רחוב הרצל 5, ירושלים', 'א1', 'כהן', '50'],
    ],
    ['members-utf16.txt', 'UTF-16', ['דוד', 'פרידמן', '054-1111111', 'גבאי ראשון']],
    [
      'members-semicolon.csv',
      'UTF-8',
      ['נתן ברגר', '053-2222222', 'רחוב הנביאים 12\nדירה 4', 'אמר "תודה" בשבת'],
    ],
    ['members-mixed.csv', 'UTF-8', ['כהן, משה', '', '', '', '']],
  ];
  for (const [name, encoding, second] of cases) {
    const { text, encoding: found } = decodeFile(fixture(name));
    assert.equal(found, encoding, name);
    assert.ok(!text.startsWith('\uFEFF'), name + ': no byte-order mark left in the text');
    assert.deepEqual(csvRows(text)[1], second, name);
  }
  // An empty line stays a row, so rows keep their numbers; a last line without its break is kept.
  assert.deepEqual(rowsOf('members-mixed.csv')[9], ['', '', '', '', '']);
  assert.equal(rowsOf('members-mixed.csv').length, 11);
  assert.deepEqual(csvRows('a,b\r\nc,"d\r\ne"'), [
    ['a', 'b'],
    ['c', 'd\r\ne'],
  ]);
  assert.deepEqual(csvRows('a;b,c;d'), [['a', 'b,c', 'd']]);
});

test('the columns are guessed from Hebrew or English headings, or read in order without them', () => {
  function map(head) {
    return guessColumns(head);
  }
  assert.deepEqual(map(['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה']).map, [
    'name',
    'phone',
    'addr',
    'seat',
    'tribe',
    'dues',
    'note',
  ]);
  assert.deepEqual(map(['Name', ' PHONE ', 'Seat', 'Tribe', 'Dues', 'Notes', 'Email', 'Fax']).map, [
    'name',
    'phone',
    'seat',
    'tribe',
    'dues',
    'note',
    'note',
    null,
  ]);
  // The headings people write for a phone, and an email kept in the note.
  for (const h of ['טלפון נייד', 'נייד', 'סלולרי', "מס' טלפון", 'מס׳ טלפון', 'Mobile']) {
    assert.deepEqual(map(['שם', h]).map, ['name', 'phone'], h);
  }
  assert.deepEqual(map(['שם', 'דוא"ל', 'הערות', 'e-mail']).map, ['name', 'note', 'note', 'note']);
  assert.deepEqual(map(['שם פרטי', 'שם משפחה', 'נייד', 'שם']).map, [
    'first',
    'last',
    'phone',
    'name',
  ]);
  // A field named twice comes from its first column only.
  assert.deepEqual(map(['טלפון', 'טלפון']).map, ['phone', null]);
  assert.deepEqual(map(['משה כהן', '050-1234567']), { map: ['name', 'phone'], header: false });
});

test('an import adds the new, finds who is already there, and says why a row cannot be read', () => {
  const d = ledger([
    { id: 'm', name: 'משה כהן', phone: '', seat: 'א1' },
    { id: 'h', name: 'מנחם הלוי', phone: '050-9999999' },
  ]);
  const rows = rowsOf('members-mixed.csv');
  const { map } = guessColumns(rows[0]);
  const plan = importPlan(d, rows.slice(1), map, 2, 40);
  assert.deepEqual(
    plan.add.map((c) => [c.name, c.phone, c.seat, c.tribe, c.dues]),
    [
      ['בנימין רוזן', '', 'ד4', '', 40],
      ['=HYPERLINK("x")', '', '', '', 40],
      ['אליהו דהן', '+972-50-5555555', 'ה5', 'yisrael', 37],
    ],
  );
  assert.ok(
    plan.add.every((c) => Object.isFrozen(c) && c.id),
    'records as the ledger keeps them',
  );
  assert.deepEqual(
    plan.same.map((s) => [s.row, s.name, s.c ? s.c.id : 'row ' + s.first, s.fill]),
    [
      [2, 'כהן, משה', 'm', {}],
      [3, 'מנחם סגל', 'h', { seat: 'ג3', tribe: 'levi', dues: 70 }],
      [5, 'בנימין רוזן', 'row 4', undefined],
    ],
  );
  assert.deepEqual(
    plan.bad.map((b) => b.row),
    [6, 7, 8],
  );
  assert.match(plan.bad[0].why, /אין שם/);
  assert.match(plan.bad[1].why, /abc/);
  assert.match(plan.bad[2].why, /maybe/);
});

test('the Hebrew name, birth date, spouse and seats go out to a list and come back by its headings', () => {
  const d = ledger([
    {
      id: 'a',
      name: 'אבי כהן',
      heb: 'אברהם בן יצחק',
      born: '1980-02-01',
      house: [{ role: 'spouse', first: 'שרה' }],
    },
    { id: 'b', name: 'בני לוי' },
  ]);
  putSeat(d, { label: 'א2', holder: 'a' });
  putSeat(d, { label: 'א1', holder: 'a' });
  const out = listTable(d, info(d), 'members');
  assert.deepEqual(out.rows, [
    [
      'שם',
      'טלפון',
      'כתובת',
      'מקום',
      'כהן/לוי',
      'דמי חבר',
      'הערה',
      'שם עברי',
      'תאריך לידה',
      'בן/בת זוג',
    ],
    ['אבי כהן', '', '', 'א1, א2', '', 0, '', 'אברהם בן יצחק', '1980-02-01', 'שרה'],
    ['בני לוי', '', '', '', '', 0, '', '', '', ''],
  ]);
  assert.deepEqual(out.types.slice(7), ['text', 'date', 'text']);
  // Read back into an empty ledger: the same fields, and the seats made of the seat column.
  const e = ledger();
  const { map } = guessColumns(out.rows[0]);
  const plan = importPlan(e, out.rows.slice(1), map, 2, 0);
  for (const c of plan.add) e.members.push(c);
  mendSeats(e);
  assert.deepEqual(
    e.members.map((c) => [c.name, c.heb, c.born, (c.house || []).map((h) => [h.role, h.first])]),
    [
      ['אבי כהן', 'אברהם בן יצחק', '1980-02-01', [['spouse', 'שרה']]],
      ['בני לוי', undefined, undefined, []],
    ],
  );
  assert.deepEqual(
    e.seats.map((s) => [s.label, s.holder]),
    [
      ['א1', e.members[0].id],
      ['א2', e.members[0].id],
    ],
  );
});

test('an imported birth date is read as spreadsheets write it, and kept in the note when it cannot be', () => {
  const cases = [
    ['1980-02-01', '1980-02-01', ''],
    ['1.2.1980', '1980-02-01', ''],
    ['01/02/80', '1980-02-01', ''],
    ['5-11-03', '2003-11-05', ''],
    ['31.2.1980', undefined, 'תאריך לידה: 31.2.1980'],
    ['ט״ו בשבט תש״מ', undefined, 'תאריך לידה: ט״ו בשבט תש״מ'],
    ['1.1.2199', undefined, 'תאריך לידה: 1.1.2199'], // not born yet
  ];
  for (const [cell, born, note] of cases) {
    const rows = [['משה', 'אברהם בן יצחק', cell, 'רבקה', 'א7']];
    const map = guessColumns(['שם', 'שם לעלייה', 'יום הולדת', 'שם האישה', 'מושב']).map;
    assert.deepEqual(map, ['name', 'heb', 'born', 'spouse', 'seat']);
    const [c] = atTime('2027-01-03T10:00', () => importPlan(ledger(), rows, map, 1, 0).add);
    assert.deepEqual(
      [c.born, c.note, c.heb, c.house[0].first, c.seat],
      [born, note, 'אברהם בן יצחק', 'רבקה', 'א7'],
      cell,
    );
  }
  // One already in the ledger gets what his card lacks, his spouse among it.
  const d = ledger([{ id: 'm', name: 'משה', heb: 'משה בן עמרם' }]);
  const map = ['name', 'heb', 'born', 'spouse'];
  const [same] = importPlan(d, [['משה', 'אחר', '2.3.1970', 'ציפורה']], map, 1, 0).same;
  assert.deepEqual(
    [same.fill.heb, same.fill.born, same.fill.house.map((h) => [h.role, h.first])],
    [undefined, '1970-03-02', [['spouse', 'ציפורה']]],
  );
});

test('dues are read as every amount is, and never guessed', () => {
  const cases = [
    ['1,200', 1200],
    ['50 ₪', 50],
    ['12.5', 13],
    ['ח"י', 18],
    ['1,20', null],
    ['1.000.5', null],
    ['-5', null],
  ];
  for (const [dues, want] of cases) {
    const plan = importPlan(blank(), [['א', dues]], ['name', 'dues'], 1, 0);
    if (want === null) assert.equal(plan.bad.length, 1, dues);
    else assert.equal(plan.add[0].dues, want, dues);
  }
  // Rounding is told where it reaches the ledger: a new congregant, or dues filled in; not a
  // row skipped as one already there.
  const d = ledger([
    { id: 'a', name: 'אבי', dues: 10 },
    { id: 'b', name: 'בני' },
  ]);
  const rows = [
    ['אבי', '12.5'],
    ['בני', '7.4'],
    ['גדי', '30'],
    ['דני', '36.5'],
  ];
  assert.deepEqual(importPlan(d, rows, ['name', 'dues'], 2, 0).rounded, [
    { row: 3, name: 'בני', was: '7.4', dues: 7 },
    { row: 5, name: 'דני', was: '36.5', dues: 37 },
  ]);
});

test('the exported tables: the congregants, the open balances and a period of entries', () => {
  const d = ledger(
    [
      { id: 'a', name: 'בני לוי', phone: '052-1', tribe: 'levi', dues: 50 },
      { id: 'b', name: 'אבי כהן', note: '=1+1' },
      { id: 'z', name: 'בארכיון', arch: true },
    ],
    [
      { member: 'a', date: '2030-01-05', kind: 'neder', amt: 180, note: 'שלישי' },
      { member: 'a', date: '2030-02-01', kind: 'pay', amt: 100, method: 'cash', rec: 3 },
      { member: 'b', date: '2029-12-31', kind: 'neder', amt: 18 },
    ],
  );
  const figs = info(d);
  const members = listTable(d, figs, 'members');
  assert.deepEqual(members.rows, [
    ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה'],
    ['אבי כהן', '', '', '', '', 0, '=1+1'],
    ['בני לוי', '052-1', '', '', 'לוי', 50, ''],
  ]);
  assert.match(csv(members.rows), /\r\nאבי כהן,,,,,0,'=1\+1\r\n/);
  assert.deepEqual(listTable(d, figs, 'balances').rows.slice(1), [
    ['בני לוי', '052-1', '', '2030-02-01', 80],
    ['אבי כהן', '', '', '', 18],
  ]);
  const period = listTable(d, figs, 'entries', '2030-01-01', '2030-12-31');
  assert.equal(period.title, 'רישומים 1.1.30–31.12.30');
  assert.equal(period.file, 'רישומים 2030-01-01–2030-12-31');
  assert.equal(members.file, 'רשימת מתפללים ' + today());
  assert.deepEqual(period.rows.slice(1), [
    ['2030-01-05', 'בני לוי', 'נדר / עלייה', 'שלישי', 180, '', '', ''],
    ['2030-02-01', 'בני לוי', 'תשלום', '', '', 100, 'מזומן', 3],
  ]);
  // CSV dates with their four-digit years; Word shows them as the window does.
  assert.match(csv(period.rows), /\r\n2030-01-05,בני לוי,/);
  const entries = listDoc(d, period).blocks.find((b) => b.t === 'table');
  assert.deepEqual(
    entries.rows[2].map((c) => c.paras[0][0].text),
    ['1.2.30', 'בני לוי', 'תשלום', '', '', money(100), 'מזומן', '3'],
  );
  const doc = listDoc(d, members);
  const table = doc.blocks.find((b) => b.t === 'table');
  assert.equal(table.head, true);
  assert.equal(table.rows.length, 3);
  assert.equal(table.rows[2][5].paras[0][0].text, money(50));
});

test('a Word list gives a phone, a date and an amount the room of their longest line, the text columns the rest', () => {
  // A table line holds about 80 characters of the cells' size; equal columns broke a phone in two.
  const cases = [
    { note: '', addr: '' },
    { note: 'הערה ארוכה מאוד '.repeat(12), addr: 'רחוב הרב קוק 12, קומה שנייה, דירה 7, ירושלים' },
  ];
  for (const { note, addr } of cases) {
    const d = ledger(
      [{ id: 'a', name: 'ישראל ישראלי', phone: '+972-54-111-2222', addr, note, dues: 1234.5 }],
      [],
    );
    const table = listTable(d, info(d), 'members');
    const { widths, rows } = listDoc(d, table).blocks.find((b) => b.t === 'table');
    assert.equal(widths.length, table.rows[0].length);
    const sum = widths.reduce((a, b) => a + b, 0);
    assert.ok(sum >= 98 && sum <= 102, `${widths}`);
    function shown(col) {
      return rows[1][col].paras[0][0].text;
    }
    assert.equal(shown(1), '+972-54-111-2222');
    for (const col of [1, 5])
      assert.ok((widths[col] * 80) / 100 >= shown(col).length, `column ${col}: ${widths}`);
    if (note)
      assert.ok(widths[6] > widths[4], `the long note takes more than the lineage: ${widths}`);
  }
});

test('a workbook is read by its archive directory, its entries inflated as the window inflates them', async () => {
  // openpyxl writes its strings into the sheet, LibreOffice into the shared strings.
  const cases = [
    [
      'members-openpyxl.xlsx',
      'xl/worksheets/sheet1.xml',
      ['054-1234567', 'moshe@example.com', '<v>507772222</v>'],
    ],
    [
      'members-libre.xlsx',
      'xl/sharedStrings.xml',
      ['דוד פרידמן', 'רחוב הרצל 5, ירושלים', 'תאריך הצטרפות'],
    ],
  ];
  for (const [name, part, strings] of cases) {
    const bytes = new Uint8Array(fixture(name));
    const entries = zipEntries(bytes);
    const names = entries.map((e) => e.name);
    for (const p of ['[Content_Types].xml', 'xl/workbook.xml', 'xl/worksheets/sheet1.xml', part]) {
      assert.ok(names.includes(p), name + ': ' + p);
    }
    for (const e of entries)
      assert.equal((await unzip(bytes, e)).length, e.size, name + ': ' + e.name);
    const xml = new TextDecoder().decode(
      await unzip(
        bytes,
        entries.find((e) => e.name === part),
      ),
    );
    for (const s of strings) assert.ok(xml.includes(s), name + ': ' + s);
  }
  // What is not a whole archive is none.
  const book = fixture('members-libre.xlsx');
  for (const bytes of [
    fixture('members-1255.csv'),
    book.subarray(0, book.length - 30),
    book.subarray(0, 100),
    new Uint8Array(0),
  ]) {
    assert.equal(zipEntries(bytes), null);
  }
});

test('cell references, day numbers and date formats as spreadsheets write them', () => {
  for (const [ref, want] of [
    ['A1', [0, 0]],
    ['b12', [11, 1]],
    ['$AB$3', [2, 27]],
    ['XFD1048576', [1048575, 16383]],
    ['A0', null],
    ['1A', null],
    ['ABCD1', null],
    ['', null],
    [null, null],
  ]) {
    assert.deepEqual(cellRef(ref), want, String(ref));
  }
  const days = [
    [1, false, '1900-01-01'],
    [59, false, '1900-02-28'],
    [61, false, '1900-03-01'],
    [43480, false, '2019-01-15'],
    [47488.75, false, '2030-01-05'], // the time of day dropped
    [0, true, '1904-01-01'],
    [42018, true, '2019-01-15'],
    [0, false, ''],
    [-1, false, ''],
    [3e6, false, ''],
    [NaN, false, ''],
  ];
  for (const [n, date1904, want] of days)
    assert.equal(serialDate(n, date1904), want, n + (date1904 ? ' (1904)' : ''));
  const formats = [
    [14, '', true],
    [22, '', true],
    [0, 'General', false],
    [4, '#,##0.00', false],
    [164, 'dd/mm/yyyy', true],
    [165, '[$-40D]d mmmm yyyy;@', true],
    [166, 'YYYY-MM-DD', true],
    [167, '#,##0 "ימים"', false],
    [168, '0\\d', false],
    [169, '[Red]0.00', false],
    [170, 'h:mm', false],
  ];
  for (const [id, code, want] of formats)
    assert.equal(dateFormat(id, code), want, code || String(id));
});
