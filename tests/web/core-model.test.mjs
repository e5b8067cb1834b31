import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import './lib/build.mjs';
import { addDays, dShow, okDate, today } from '../../web/core/dates.js';
import { info } from '../../web/core/figures.js';
import { money, monthName } from '../../web/core/money.js';
import { num, r2 } from '../../web/core/numbers.js';
import {
  SLOT,
  blank,
  entry,
  member,
  normalize,
  normalizing,
  recText,
  takeRec,
} from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';
import { KINDS, MAX_ENTRIES, METHODS, TRIBES } from '../../web/core/tables.js';
import { byId, clean, esc, uid } from '../../web/core/text.js';
import { loadCore, coreScript, atTime } from './lib/core.js';

const SHEKEL = '\u20AA';
const MINUS = '\u2212';

test('the module: members in order, a global for pages, safe to inline in a script element', () => {
  assert.deepEqual(Object.keys(loadCore()), [
    'esc',
    'clean',
    'num',
    'uid',
    'byId',
    'today',
    'okDate',
    'addDays',
    'dShow',
    'r2',
    'money',
    'monthName',
    'KINDS',
    'METHODS',
    'TRIBES',
    'MAX_MEMBERS',
    'MAX_ENTRIES',
    'cut',
    'member',
    'entry',
    'blank',
    'normalize',
    'normalizing',
    'parsing',
    'signed',
    'entriesOf',
    'info',
    'totals',
    'figures',
    'changes',
    'texts',
    'mark',
    'sign',
    'journal',
    'journalSize',
    'lay',
    'duesDone',
    'chargeDues',
    'months',
    'phone',
    'phoneIntl',
    'message',
    'kitParts',
    'sample',
    'CREDIT',
    'unpack',
    'hebrew',
    'hDate',
    'hKey',
    'hMonthName',
    'gem',
    'monthLen',
    'reading',
    'hDays',
    'occasion',
    'holyDay',
    'lastHoly',
    'csv',
    'decodeFile',
    'csvRows',
    'guessColumns',
    'importPlan',
    'listTable',
    'listDoc',
    'COLUMNS',
    'nameWords',
    'likely',
    'surnameFirst',
    'readAmount',
    'duesDue',
    'closedMonth',
    'part',
    'years',
    'slim',
    'closable',
    'closeYear',
    'hMonths',
    'hYear',
    'hYears',
    'dWith',
    'yzRec',
    'yzKey',
    'yzName',
    'yzWeek',
    'yzWhen',
    'yzMessage',
    'fileDate',
    'unguard',
    'listSheet',
    'zipEntries',
    'unzip',
    'cellRef',
    'serialDate',
    'dateFormat',
    'ROLES',
    'SEXES',
    'bornPair',
    'hKeyOf',
    'hParts',
    'hShow',
    'mitzvah',
    'mitzvahWord',
    'kinWord',
    'inMemory',
    'houseMember',
    'hebFor',
    'coming',
    'greeting',
    'households',
    'HONOURS',
    'honourList',
    'calledUp',
    'honoursOf',
    'notCalled',
    'seat',
    'seatLabels',
    'seatRange',
    'bySeat',
    'MAX_SEATS',
    'seatsOf',
    'setSeats',
    'putSeat',
    'dropSeat',
    'freeSeats',
    'mendSeats',
    'looseSeats',
    'seatsDue',
    'seatsDone',
    'chargeSeats',
    'seatPlan',
    'GENERAL',
    'fundOf',
    'fundKey',
    'fundName',
    'splitParts',
    'payParts',
    'receiptParts',
    'fundSums',
    'ANON_LIMIT',
    'REP_NAMES',
    'amountWords',
    'cancelFields',
    'cancelOf',
    'donationYears',
    'donorOf',
    'donorYear',
    'donorsOf',
    'fileReporter',
    'giveReceipt',
    'drecOf',
    'idValid',
    'isReceipt',
    'methodOf',
    'readId',
    'readNumbers',
    'receiptNo',
    'reportList',
    'reportTable',
    'reported',
    'toReport',
    'whyNoCancel',
    'whyNoChange',
    'MMSG',
    'mailText',
    'mailOk',
    'mailOf',
    'mailItem',
    'mailDocs',
    'mailRun',
    'SLOT',
    'recField',
    'drecField',
    'recText',
    'takeRec',
  ]);
  const text = coreScript();
  // A page runs it as a plain script, with no module object and no document.
  const page = vm.createContext({});
  vm.runInContext(text, page);
  assert.equal(typeof page.Core.kitParts, 'function');
  // The pages carry it inside a script element and fill placeholders around it.
  assert.doesNotMatch(text, /<\/script|<!--/i);
  assert.doesNotMatch(text, /__[A-Z]+__/);
});

test('esc replaces the five markup characters and nothing else', () => {
  const cases = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    [false, 'false'],
    [
      `<a href="x">'Tom' & Jerry</a>`,
      '&lt;a href=&quot;x&quot;&gt;&#39;Tom&#39; &amp; Jerry&lt;/a&gt;',
    ],
    ['&amp;', '&amp;amp;'],
    ['שלום\n', 'שלום\n'],
    [{ toString: 1 }, ''], // parsed from a file: no text, and no exception
  ];
  for (const [v, want] of cases) assert.equal(esc(v), want, String(JSON.stringify(v)));
});

test('clean makes one trimmed line, folding the JavaScript white-space class', () => {
  const cases = [
    ['a\u00a0\u00a0b\tc', 0, 'a b c'],
    [' both ends ', 0, 'both ends'],
    ['\ufeffa\u3000b\u2028c\u2029d\u202fe\u205ff\u1680g\u2000h\u200ai', 0, 'a b c d e f g h i'],
    ['line\r\nbreak', 0, 'line break'],
    ['a\u200fb\u202ec', 0, 'a b c'], // bidirectional marks become blanks
    ['\u0001\u0002\u001f', 0, ''],
    ['a\u0085b', 0, 'a\u0085b'], // NEL is not in the JavaScript white-space class
    [null, 0, ''],
    [undefined, 0, ''],
    [1234, 0, '1234'],
    ['x'.repeat(90), 0, 'x'.repeat(80)],
    ['x'.repeat(90), undefined, 'x'.repeat(80)],
    ['ab   cd', 3, 'ab '], // the cut comes after the trim
    ['😀'.repeat(50), 6, '😀😀😀'], // limits count UTF-16 code units
    ['😀😀', 3, '😀'], // never half a pair
    ['a😀', 2, 'a'],
    ['😀a', 2, '😀'],
  ];
  for (const [v, max, want] of cases) assert.equal(clean(v, max), want, JSON.stringify([v, max]));
});

test('num converts like Number, treats objects as no number, clamps and defaults', () => {
  const cases = [
    ['50', 50],
    [' 7 ', 7],
    ['1e3', 100], // clamped
    ['0x10', 16],
    ['', 0],
    ['   ', 0],
    [true, 1],
    [false, 0],
    [null, 0],
    [undefined, -1],
    ['abc', -1],
    ['12px', -1],
    [NaN, -1],
    [Infinity, -1],
    [-Infinity, -1],
    [{}, -1],
    [[5], -1],
    [{ valueOf: 1, toString: 1 }, -1],
    [-5, 0],
    [12.5, 12.5],
  ];
  for (const [v, want] of cases) assert.equal(num(v, 0, 100, -1), want, String(JSON.stringify(v)));
});

test('r2 rounds to agorot with halves toward positive infinity', () => {
  const cases = [
    [1.005, 1], // 100.49999… in double precision
    [10.005, 10.01], // 1000.5000…1
    [-2.675, -2.67], // exactly -267.5
    [0.025, 0.03],
    [-0.025, -0.02],
    [1.239, 1.24],
    ['3.456', 3.46],
    ['abc', 0],
    [undefined, 0],
    [null, 0],
  ];
  for (const [v, want] of cases) assert.equal(r2(v), want, String(v));
  assert.ok(Object.is(r2(-0.001), 0), 'no negative zero');
});

test('uid is the time in base 36 and six random base-36 digits', () => {
  const t = new Date('2024-05-01T09:00').getTime();
  const ids = atTime('2024-05-01T09:00', () => [uid(), uid(), uid()]);
  for (const id of ids) {
    assert.match(id, /^[0-9a-z]{9,14}$/);
    assert.ok(id.startsWith(t.toString(36)), id);
  }
  assert.equal(new Set(ids).size, 3);
});

test('byId finds the first exact match, same type and characters', () => {
  const list = [{ id: '7', n: 1 }, { id: 'a' }, { id: '7', n: 2 }];
  assert.equal(byId(list, '7').n, 1);
  assert.equal(byId(list, 7), null);
  assert.equal(byId(list, 'A'), null);
  assert.equal(byId([], 'a'), null);
});

test('date keys: today, shape check, days, display and month names', () => {
  assert.equal(
    atTime('2024-01-09T00:30', () => today()),
    '2024-01-09',
  );
  assert.equal(
    atTime('2024-12-31T23:59', () => today()),
    '2024-12-31',
  );

  const shapes = [
    ['2024-01-09', true],
    ['2024-13-45', true], // only the shape is checked
    ['2024-1-09', false],
    ['2024-01-09\n', false],
    [' 2024-01-09', false],
    ['2024/01/09', false],
    ['٢٠٢٤-٠١-٠٩', false],
    [20240109, false],
    [null, false],
  ];
  for (const [v, want] of shapes) assert.equal(okDate(v), want, JSON.stringify(v));

  const shown = [
    ['2024-01-09', '9.1.24'],
    ['2024-03-05', '5.3.24'],
    ['2024-12-31', '31.12.24'],
    ['2000-10-10', '10.10.00'],
    ['9.1.24', ''],
    [undefined, ''],
  ];
  for (const [v, want] of shown) assert.equal(dShow(v), want, String(v));

  assert.equal(monthName('2024-03'), 'מרץ 2024');
  assert.equal(monthName('2024-01'), 'ינואר 2024');
  assert.equal(monthName('2025-12-25'), 'דצמבר 2025');
});

test('addDays moves calendar days whatever the daylight-saving rules', () => {
  const cases = [
    ['2024-03-30', 2, '2024-04-01'],
    ['2024-03-28', 3, '2024-03-31'], // across Israel's and Europe's spring change
    ['2024-10-26', 2, '2024-10-28'],
    ['2024-09-07', 1, '2024-09-08'], // Chile changes at midnight: the day starts at 01:00
    ['2024-09-09', -2, '2024-09-07'],
    ['2024-12-31', 1, '2025-01-01'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2023-03-01', -1, '2023-02-28'],
    ['2024-06-15', -200, '2023-11-28'],
    ['2024-06-15', 0, '2024-06-15'],
  ];
  const saved = process.env.TZ;
  try {
    for (const tz of [
      'Asia/Jerusalem',
      'Europe/London',
      'America/Santiago',
      'America/New_York',
      'UTC',
    ]) {
      process.env.TZ = tz;
      for (const [k, n, want] of cases) assert.equal(addDays(k, n), want, `${tz} ${k} ${n}`);
    }
  } finally {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  }
});

test('money: he-IL digits, the minus sign U+2212, decimals only when needed', () => {
  const cases = [
    [1234, '1,234'],
    [12.5, '12.50'],
    [-50, MINUS + '50'],
    [0, '0'],
    [-0.001, '0'],
    [0.005, '0.01'],
    [1000000, '1,000,000'],
    [-0.5, MINUS + '0.50'],
    [1234567.891, '1,234,567.89'],
    ['abc', '0'],
  ];
  for (const [v, want] of cases) assert.equal(money(v), want + ' ' + SHEKEL, String(v));
});

test('the tables of kinds, methods and lineages', () => {
  assert.deepEqual(KINDS, {
    neder: ['🕍', 'נדר / עלייה', 1],
    dues: ['📅', 'דמי חבר', 1],
    charge: ['🧾', 'חיוב אחר', 1],
    pay: ['💰', 'תשלום', -1],
    adj: ['\u270F\uFE0F', 'תיקון', 1],
  });
  assert.deepEqual(METHODS, {
    cash: 'מזומן',
    check: 'צ\u05F3ק',
    transfer: 'העברה',
    card: 'אשראי',
    app: 'אפליקציה',
    other: 'אחר',
  });
  assert.deepEqual(Object.entries(TRIBES), [
    ['', ''],
    ['kohen', 'כהן'],
    ['levi', 'לוי'],
    ['yisrael', 'ישראל'],
  ]);
});

test('member builds a full congregant record from anything', () => {
  const m = atTime('2024-05-01T09:00', () => member(undefined));
  assert.deepEqual(Object.keys(m), [
    'id',
    'name',
    'phone',
    'addr',
    'seat',
    'tribe',
    'dues',
    'note',
    'arch',
    'added',
    'remind',
  ]);
  assert.match(m.id, /^[0-9a-z]{9,14}$/);
  assert.deepEqual(
    { ...m, id: '' },
    {
      id: '',
      name: 'מתפלל',
      phone: '',
      addr: '',
      seat: '',
      tribe: '',
      dues: 0,
      note: '',
      arch: false,
      added: '2024-05-01',
      remind: '',
    },
  );
  for (const x of [null, false, 0, 5, 'x', []])
    assert.equal(member(x).name, 'מתפלל', JSON.stringify(x));

  const fields = [
    ['id', 7, (v) => /^[0-9a-z]{9,14}$/.test(v)],
    ['id', 'abc\u200f', (v) => v === 'abc'],
    ['id', 'x'.repeat(40), (v) => v === 'x'.repeat(30)],
    ['name', '   ', (v) => v === 'מתפלל'],
    ['name', '\u0001\u0007', (v) => v === 'מתפלל'],
    ['name', 'א'.repeat(70), (v) => v === 'א'.repeat(60)],
    ['name', '  משה   כהן ', (v) => v === 'משה כהן'],
    ['phone', '052\t123', (v) => v === '052 123'],
    ['seat', 'x'.repeat(25), (v) => v.length === 20],
    ['addr', 'y'.repeat(130), (v) => v.length === 120],
    ['tribe', 'levi', (v) => v === 'levi'],
    ['remind', '2024-04-30', (v) => v === '2024-04-30'],
    ['remind', 'yesterday', (v) => v === ''],
    ['tribe', 'Kohen', (v) => v === ''],
    ['tribe', 'constructor', (v) => v === ''],
    ['tribe', '__proto__', (v) => v === ''],
    ['tribe', ['kohen'], (v) => v === ''],
    ['dues', '50', (v) => v === 50],
    ['dues', 12.5, (v) => v === 13],
    ['dues', -3, (v) => v === 0],
    ['dues', 'abc', (v) => v === 0],
    ['dues', 5e6, (v) => v === 1000000],
    ['note', ' a\nb\u200f\tc\u0007 ', (v) => v === ' a\nb\tc '],
    ['note', 'n'.repeat(1200), (v) => v.length === 1000],
    ['note', 12, (v) => v === ''],
    ['arch', true, (v) => v === true],
    ['arch', 'true', (v) => v === false],
    ['arch', 1, (v) => v === false],
    ['added', '2020-02-02', (v) => v === '2020-02-02'],
    ['added', '2.2.20', (v) => v === '2024-05-01'],
  ];
  for (const [k, v, ok] of fields) {
    const got = atTime('2024-05-01T09:00', () => member({ [k]: v }))[k];
    assert.ok(ok(got), `${k} ${JSON.stringify(v)} gave ${JSON.stringify(got)}`);
  }

  const x = { name: ' a ', extra: 1 };
  const built = member(x);
  assert.deepEqual(x, { name: ' a ', extra: 1 });
  assert.equal('extra' in built, false);
});

test('entry builds a full entry record from anything', () => {
  const e = atTime('2024-05-01T09:00', () => entry({}));
  assert.deepEqual(Object.keys(e), [
    'id',
    'member',
    'date',
    'kind',
    'amt',
    'note',
    'method',
    'rec',
    'tag',
  ]);
  assert.deepEqual(
    { ...e, id: '' },
    {
      id: '',
      member: '',
      date: '2024-05-01',
      kind: 'neder',
      amt: 0,
      note: '',
      method: '',
      rec: 0,
      tag: '',
    },
  );

  const fields = [
    ['member', 7, ''], // belongs to nobody
    ['member', 'm1', 'm1'],
    ['date', '2024-13-45', '2024-13-45'],
    ['date', '2024-1-1', '2024-05-01'],
    ['kind', 'pay', 'pay'],
    ['kind', 'PAY', 'neder'],
    ['kind', 'hasOwnProperty', 'neder'],
    ['kind', 'gift', 'neder'],
    ['amt', 1.005, 1],
    ['amt', 10.005, 10.01],
    ['amt', -2.675, -2.67],
    ['amt', '12.345', 12.35],
    ['amt', 2e8, 100000000],
    ['amt', -2e8, -100000000],
    ['amt', 'abc', 0],
    ['note', ' שבת\nפרשת ', 'שבת פרשת'],
    ['note', 'n'.repeat(200), 'n'.repeat(160)],
    ['method', 'cash', 'cash'],
    ['method', 'CASH', ''],
    ['method', 'valueOf', ''],
    ['rec', 3.5, 4],
    ['rec', -1, 0],
    ['rec', 2e7, 10000000],
    ['tag', '2024-03', '2024-03'],
    ['tag', 't'.repeat(30), 't'.repeat(20)],
    ['tag', 202403, ''],
  ];
  for (const [k, v, want] of fields) {
    const got = atTime('2024-05-01T09:00', () => entry({ [k]: v }))[k];
    assert.equal(got, want, `${k} ${JSON.stringify(v)}`);
  }
});

test('blank is a new empty document every time', () => {
  const d = blank();
  assert.deepEqual(d, {
    members: [],
    entries: [],
    cur: '',
    settings: {
      name: '',
      phone: '',
      addr: '',
      dues: 0,
      rec: 1,
      occ: '',
      msg: 'שלום {שם}, לפי הרישום בבית הכנסת היתרה לתשלום היא {יתרה}. תודה רבה ותזכו למצוות! {ביתכנסת}',
      occd: '',
      il: true,
      hd: 'both',
      hy: false,
      ymsg: 'שלום {שם}, תזכורת מבית הכנסת: יום השנה ל{נפטר} יחול ב{תאריך}. {ביתכנסת}',
      nameOrder: 'first',
      adar: 'a1',
      start: '',
      callBy: 'father',
      honours: [],
      ahead: 14,
      gmsg: 'מזל טוב {שם}! לרגל {אירוע} ב{תאריך}, ברכות חמות מכל הקהל. {ביתכנסת}',
      funds: [
        { id: 'building', name: 'קרן בניין' },
        { id: 'kiddush', name: 'קידוש' },
        { id: 'torah', name: 'ספר תורה' },
      ],
      inst: {
        name: '',
        reg: '',
        addr: '',
        phone: '',
        approval: '',
        from: '',
        to: '',
        signer: '',
        sig: '',
      },
      donDefault: false,
      drec: 1,
      mmsg: 'שלום {שם},\n\nמצורף המסמך מבית הכנסת {ביתכנסת}.\nהיתרה בחשבון היום: {יתרה}.\n\nבברכה,\nגבאי בית הכנסת',
    },
    yz: [],
    seats: [],
  });
  d.members.push(member({}));
  d.settings.rec = 9;
  assert.deepEqual(blank().members, []);
  assert.equal(blank().settings.rec, 1);
});

test('normalize: anything that is not an object is the blank document', () => {
  for (const x of [null, undefined, false, true, 0, 5, 'x', '{"members":[]}', []]) {
    assert.deepEqual(normalize(x), blank(), JSON.stringify(x));
  }
  assert.deepEqual(normalize({ members: 'no', entries: {}, settings: 5 }), blank());
});

test('normalize repairs field by field and drops unknown keys at every level', () => {
  const x = {
    version: 3,
    members: [{ id: 'a', name: ' דוד ', extra: 1 }, 7, null, { id: 'b', arch: true }],
    entries: [
      { id: 'e1', member: 'a', kind: 'pay', amt: -5, rec: 9, junk: true },
      { member: 'ghost', amt: 1 },
    ],
    cur: 'b',
    settings: { name: ' בית  הכנסת ', rec: 5, dues: '40', msg: 'שורה\nשנייה', theme: 'dark' },
  };
  const before = structuredClone(x);
  const d = normalize(x);
  assert.deepEqual(x, before, 'the argument is left alone');
  assert.deepEqual(Object.keys(d), ['members', 'entries', 'cur', 'settings', 'yz', 'seats']);
  assert.deepEqual(Object.keys(d.settings), [
    'name',
    'phone',
    'addr',
    'dues',
    'rec',
    'occ',
    'msg',
    'occd',
    'il',
    'hd',
    'hy',
    'ymsg',
    'nameOrder',
    'adar',
    'start',
    'callBy',
    'honours',
    'ahead',
    'gmsg',
    'funds',
    'inst',
    'donDefault',
    'drec',
    'mmsg',
  ]);
  assert.equal(d.members.length, 4);
  assert.equal(d.members[0].name, 'דוד');
  assert.equal('extra' in d.members[0], false);
  assert.equal(d.members[1].name, 'מתפלל');
  assert.equal(d.members[2].name, 'מתפלל');
  assert.notEqual(d.members[1].id, d.members[2].id);
  // Nothing else is repaired: a payment stays negative, an entry of nobody stays.
  assert.equal(d.entries[0].amt, -5);
  assert.equal('junk' in d.entries[0], false);
  assert.equal(d.entries[1].member, 'ghost');
  assert.equal(d.cur, 'b', 'an archived congregant may stay open');
  assert.deepEqual(d.settings, {
    ...blank().settings,
    name: 'בית הכנסת',
    dues: 40,
    rec: 10,
    msg: 'שורה\nשנייה',
  });
});

test('normalize: open card, receipt counter and reminder text', () => {
  const members = [{ id: 'a' }];
  const cases = [
    [{ members, cur: 'a' }, (d) => d.cur === 'a'],
    [{ members, cur: 'zz' }, (d) => d.cur === ''],
    [{ members: [{ id: 7 }], cur: 7 }, (d) => d.cur === ''],
    [{ settings: { rec: 0 } }, (d) => d.settings.rec === 1],
    [{ settings: { start: '2025-01-01' } }, (d) => d.settings.start === '2025-01-01'],
    [{ settings: { start: 'soon' } }, (d) => d.settings.start === ''],
    [{ settings: { rec: 5 }, entries: [{ rec: 9 }, { rec: 3 }] }, (d) => d.settings.rec === 10],
    [{ settings: { rec: 50 }, entries: [{ rec: 9 }] }, (d) => d.settings.rec === 50],
    [{ settings: { rec: 2e7 }, entries: [{ rec: 2e7 }] }, (d) => d.settings.rec === 10000001],
    [{ settings: { msg: '' } }, (d) => d.settings.msg === blank().settings.msg],
    [{ settings: { msg: '\u200f' } }, (d) => d.settings.msg === blank().settings.msg],
    [{ settings: { msg: 5 } }, (d) => d.settings.msg === blank().settings.msg],
    [{ settings: { msg: 'm'.repeat(700) } }, (d) => d.settings.msg === 'm'.repeat(600)],
    [
      { settings: { occ: 'o'.repeat(90), phone: '0'.repeat(40) } },
      (d) => d.settings.occ.length === 80 && d.settings.phone.length === 30,
    ],
  ];
  for (const [x, ok] of cases) assert.ok(ok(normalize(x)), JSON.stringify(x).slice(0, 80));
});

test('normalize keeps the first 20,000 congregants and every stored entry, past MAX_ENTRIES too', () => {
  const members = Array.from({ length: 20001 }, (_, i) => ({ id: 'm' + i, added: '2024-01-01' }));
  const n = MAX_ENTRIES + 12;
  const entries = Array.from({ length: n }, (_, i) => ({
    id: 'e' + i,
    member: 'm1',
    date: '2024-01-01',
    amt: 1,
  }));
  entries[0] = { id: 'e0', member: 'm1', date: '2023-01-01', kind: 'pay', amt: 5, rec: 77 }; // the very oldest
  const d = normalize({ members, entries, settings: { rec: 3 } });
  assert.equal(d.members.length, 20000);
  assert.equal(d.members[0].id, 'm0');
  assert.equal(d.members[19999].id, 'm19999');
  assert.equal(d.entries.length, n);
  assert.deepEqual(
    [d.entries[0].id, d.entries[12].id, d.entries[n - 1].id],
    ['e0', 'e12', 'e' + (n - 1)],
  );
  assert.equal(info(d).m1.bal, n - 1 - 5);
  assert.equal(d.settings.rec, 78, 'the oldest receipt still counts');
});

test('normalize never throws on JSON values of the wrong types', () => {
  const hostile = JSON.parse(`{
    "members": [{"id": {"toString": 1}, "name": {"toString": 1}, "dues": {"valueOf": 1}, "tribe": {}, "added": []}],
    "entries": [{"amt": {"valueOf": 1, "toString": 1}, "kind": ["pay"], "date": 20240101, "note": {"toString": 1}}],
    "cur": {"toString": 1},
    "settings": {"name": {"toString": 1}, "rec": [], "msg": {}}
  }`);
  const d = normalize(hostile);
  assert.equal(d.members[0].name, 'מתפלל');
  assert.equal(d.members[0].dues, 0);
  assert.equal(d.entries[0].amt, 0);
  assert.equal(d.entries[0].kind, 'neder');
  assert.equal(d.settings.name, '');
  assert.equal(d.settings.rec, 1);
});

test('a repaired document survives the trip through JSON unchanged', () => {
  const d = atTime('2024-05-01T09:00', () => sample());
  d.members[0] = member({ ...d.members[0], note: 'שורה\nשנייה' });
  d.entries.push(entry({ member: d.members[1].id, kind: 'adj', amt: -0.07, date: '2023-12-31' }));
  const once = normalize(d);
  assert.deepEqual(once, d);
  assert.deepEqual(normalize(JSON.parse(JSON.stringify(once))), once);
});

test('each computer gives receipts from a series of its own, and none is given twice', () => {
  // [the entries' numbers, the settings stored, the counters normalize keeps]
  const cases = [
    [[3, 7], { rec: 2 }, { rec: 8 }], // one computer, as ever: past the highest
    // the second computer's numbers do not push the first one's counter into its series
    [[3, SLOT + 4], { rec: 4 }, { rec: 4, rec1: SLOT + 5 }],
    [[], { rec: 1, rec1: SLOT + 9 }, { rec: 1, rec1: SLOT + 9 }],
    [[2 * SLOT + 1], { rec: 1 }, { rec: 1, rec2: 2 * SLOT + 2 }],
    [[], { rec: 1, rec1: 5 }, { rec: 1, rec1: SLOT + 1 }], // a counter below its series starts it
  ];
  for (const [recs, settings, want] of cases) {
    const d = normalize({
      members: [{ id: 'm', name: 'א' }],
      entries: recs.map((rec, i) => ({ id: 'e' + i, member: 'm', kind: 'pay', amt: 1, rec })),
      settings,
    });
    const got = {};
    for (const k of Object.keys(d.settings)) if (/^rec\d?$/.test(k)) got[k] = d.settings[k];
    assert.deepEqual(got, want, JSON.stringify(recs));
  }
  const s = { rec: 5 };
  assert.deepEqual(
    [takeRec(s, 0), takeRec(s, 1), takeRec(s, 1), takeRec(s, 0)],
    [5, SLOT + 1, SLOT + 2, 6],
  );
  assert.deepEqual(s, { rec: 7, rec1: SLOT + 3 });
  assert.deepEqual([recText(17), recText(SLOT + 7), recText(3 * SLOT + 12)], ['17', 'ב-7', 'ד-12']);
});

test('normalized again, a document keeps its very entries, which still count for the receipts', () => {
  const once = normalize({
    members: [{ id: 'a' }],
    entries: [{ id: 'e1', member: 'a', kind: 'pay', amt: 5, rec: 40, date: '2024-01-01' }],
    settings: { rec: 3 },
  });
  const again = normalize({
    ...once,
    entries: [...once.entries, { id: 'e2', member: 'a', amt: '7.004', date: 'soon' }],
    settings: { rec: 3 },
  });
  assert.equal(again.entries[0], once.entries[0]);
  assert.equal(again.entries[1].amt, 7, 'one of its own is still repaired');
  assert.ok(Object.isFrozen(again.entries[1]));
  assert.equal(again.settings.rec, 41);
  assert.deepEqual(normalize(again), again);
});

test('normalized in steps, a document pauses after each slice of entries it made and comes out as normalize makes it', () => {
  const made = normalize({ members: [{ id: 'a' }], entries: [{ id: 'k', member: 'a', amt: 2 }] });
  const x = {
    members: [{ id: 'a', name: 'א' }, { id: 'b' }],
    // seven to make, with one taken as it was in their midst, and a receipt past the counter
    entries: [
      { id: 'e0', member: 'a', amt: 1 },
      { id: 'e1', member: 'b', kind: 'pay', amt: '3', rec: 9 },
      made.entries[0],
      ...Array.from({ length: 5 }, (_, i) => ({ id: 'f' + i, member: 'a', amt: i, date: 'x' })),
    ],
    settings: { rec: 2 },
    cur: 'b',
  };
  for (const [slice, pauses] of [
    [1, 7],
    [3, 2],
    [7, 1],
    [8, 0],
  ]) {
    const steps = normalizing(x, slice);
    let r = steps.next();
    let n = 0;
    for (; !r.done; r = steps.next()) n++;
    assert.equal(n, pauses, 'slice ' + slice);
    assert.deepEqual(r.value, normalize(x));
    assert.equal(r.value.entries[2], made.entries[0], 'one made already is taken as it is');
    assert.equal(r.value.settings.rec, 10);
  }
});
