// Donation receipts: the ID number's check digit, the amount in words, the receipts' own series
// and their cancellation, the reporting list and the numbers read back, a donor's year, and the
// receipt as printed.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import * as donations from '../../web/core/donations.js';
import * as records from '../../web/core/records.js';
import * as print from '../../web/core/print.js';
import * as lists from '../../web/core/lists.js';
import { atTime } from './lib/core.js';

const M = { ...donations, ...records, ...print, ...lists };

function visible(html) {
  return html
    .replace(/<br>/g, '\n')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ');
}

// A ledger: Dan (valid ID), Ruth (no ID), both paying; receipts 1..4, 3 cancelling 1.
function sample() {
  return M.normalize({
    members: [
      { id: 'dan', name: 'דן כהן', idNum: '039337423', email: 'dan@example.test', consent: true },
      {
        id: 'ruth',
        name: 'רות לוי',
        house: [{ id: 'h1', role: 'child', first: 'נועה', idNum: '123456782' }],
      },
      { id: 'nodon', name: 'אין תרומות' },
    ],
    entries: [
      {
        id: 'r1',
        member: 'dan',
        date: '2026-02-01',
        kind: 'pay',
        amt: 180,
        method: 'cash',
        don: true,
        drec: 1,
      },
      { id: 'p1', member: 'dan', date: '2026-02-02', kind: 'pay', amt: 50, method: 'cash', rec: 7 },
      {
        id: 'r2',
        member: 'ruth',
        date: '2026-03-01',
        kind: 'pay',
        amt: 150,
        method: 'check',
        chk: '004512',
        bank: 'לאומי',
        fund: 'building',
        don: true,
        drec: 2,
      },
      {
        id: 'r3',
        member: 'dan',
        date: '2026-03-05',
        kind: 'pay',
        amt: -180,
        method: 'cash',
        don: true,
        drec: 3,
        cancels: 1,
      },
      {
        id: 'r4',
        member: 'ruth',
        date: '2026-04-01',
        kind: 'pay',
        amt: 100,
        method: 'transfer',
        don: true,
        drec: 4,
        rep: 'done',
        repNo: 'TX-4411',
      },
      {
        id: 'r6',
        member: 'ruth',
        by: 'h1',
        date: '2026-04-02',
        kind: 'pay',
        amt: 10,
        method: 'cash',
        don: true,
        drec: 6,
      },
      {
        id: 'r5',
        member: 'dan',
        date: '2025-12-30',
        kind: 'pay',
        amt: 36,
        method: 'card',
        don: true,
        drec: 5,
      },
    ],
    settings: {
      name: 'אוהל משה',
      rec: 8,
      drec: 2,
      inst: {
        name: 'עמותת אוהל משה',
        reg: '580123456',
        addr: 'רחוב הדוגמה 5',
        phone: '02-5555555',
        approval: '4455',
        from: '2026-01-01',
        to: '2026-12-31',
        signer: 'יוסף גבאי',
        sig: 'signature.png',
      },
    },
  });
}

test('ID numbers: the check digit, padding to nine digits, and why one is refused', () => {
  const cases = [
    ['039337423', true, '039337423'],
    ['39337423', true, '039337423'],
    ['12345678-2', true, '123456782'],
    ['123 456 782', true, '123456782'],
    ['18', true, '000000018'],
    ['123456789', false, 'ספרת הביקורת'],
    ['039337424', false, 'ספרת הביקורת'],
    ['000000000', false, 'ספרת הביקורת'],
    ['1234567890', false, 'עד 9 ספרות'],
    ['12a45678', false, 'בספרות בלבד'],
  ];
  for (const [typed, ok, want] of cases) {
    assert.equal(M.idValid(typed), ok, typed);
    const r = M.readId(typed);
    if (ok) assert.deepEqual(r, { id: want, why: '' }, typed);
    else assert.ok(r.why.includes(want) && r.id === '', typed + ': ' + r.why);
  }
  assert.deepEqual(M.readId('  '), { id: '', why: '' });
});

test('amounts in words: shekels counted in the masculine, agorot in the feminine', () => {
  const cases = [
    [0, 'אפס שקלים חדשים'],
    [1, 'שקל חדש אחד'],
    [2, 'שני שקלים חדשים'],
    [3, 'שלושה שקלים חדשים'],
    [12, 'שנים עשר שקלים חדשים'],
    [18, 'שמונה עשר שקלים חדשים'],
    [21, 'עשרים ואחד שקלים חדשים'],
    [100, 'מאה שקלים חדשים'],
    [120, 'מאה ועשרים שקלים חדשים'],
    [123, 'מאה עשרים ושלושה שקלים חדשים'],
    [200, 'מאתיים שקלים חדשים'],
    [1000, 'אלף שקלים חדשים'],
    [1100, 'אלף ומאה שקלים חדשים'],
    [2350, 'אלפיים שלוש מאות וחמישים שקלים חדשים'],
    [3000, 'שלושת אלפים שקלים חדשים'],
    [10000, 'עשרת אלפים שקלים חדשים'],
    [11000, 'אחד עשר אלף שקלים חדשים'],
    [21000, 'עשרים ואחד אלף שקלים חדשים'],
    [123456, 'מאה עשרים ושלושה אלף ארבע מאות חמישים ושישה שקלים חדשים'],
    [1000000, 'מיליון שקלים חדשים'],
    [2000000, 'שני מיליון שקלים חדשים'],
    [3500000, 'שלושה מיליון וחמש מאות אלף שקלים חדשים'],
    [100000000, 'מאה מיליון שקלים חדשים'],
    [0.01, 'אגורה אחת'],
    [0.02, 'שתי אגורות'],
    [0.5, 'חמישים אגורות'],
    [1.5, 'שקל חדש אחד וחמישים אגורות'],
    [180.25, 'מאה ושמונים שקלים חדשים ועשרים וחמש אגורות'],
    [1234.12, 'אלף מאתיים שלושים וארבעה שקלים חדשים ושתים עשרה אגורות'],
    [-20, 'מינוס עשרים שקלים חדשים'],
  ];
  for (const [n, want] of cases) assert.equal(M.amountWords(n), want, String(n));
});

test('the receipts series: its own counter, never behind a number given, apart from payments', () => {
  const d = sample();
  assert.equal(d.settings.drec, 7, 'the counter moves past the greatest receipt in the ledger');
  assert.equal(d.settings.rec, 8, 'the payment confirmations keep their own counter');
  const f = M.giveReceipt(d, { member: 'ruth', kind: 'pay', amt: 20 });
  assert.deepEqual([f.drec, f.don, f.rep, d.settings.drec], [7, true, '', 8]);
  // A closed year took its receipts away: the counter still never goes back.
  const closed = M.normalize({ entries: [], settings: { drec: 40 } });
  assert.equal(M.giveReceipt(closed, {}).drec, 40);
  // Donation fields stay on the entries that have them, and only there.
  const plain = M.entry({ kind: 'pay', amt: 5 });
  assert.deepEqual(
    ['don', 'drec', 'rep', 'repNo', 'cancels', 'chk', 'bank'].filter((k) => k in plain),
    [],
  );
  const given = M.entry({
    kind: 'pay',
    amt: 5,
    drec: '9',
    repNo: ' A-1 ',
    rep: 'bogus',
    chk: '12',
  });
  assert.deepEqual(
    [given.don, given.drec, given.rep, given.repNo, given.chk],
    [true, 9, 'done', 'A-1', '12'],
  );
  const c = M.member({ idNum: '0393-37423', email: ' a@b.c ', consent: 'yes' });
  assert.deepEqual([c.idNum, c.email, 'consent' in c], ['039337423', 'a@b.c', false]);
  assert.equal('idNum' in M.member({}), false);
});

test('each computer that syncs the ledger gives receipts of a series of its own', () => {
  const d = sample();
  const f = M.giveReceipt(d, {}, 1);
  assert.deepEqual([f.drec, d.settings.drec1, d.settings.drec], [1000001, 1000002, 7]);
  d.entries.push(M.entry({ member: 'dan', kind: 'pay', amt: 5, ...f }));
  // The first computer's series goes on as before, and a ledger read again, its counters lost,
  // counts each series on past its own receipts.
  assert.equal(M.giveReceipt(d, {}, 0).drec, 7);
  const again = M.normalize({ ...d, settings: { ...d.settings, drec1: 0, drec: 0 } });
  assert.deepEqual([again.settings.drec, again.settings.drec1], [7, 1000002]);
  const p = M.kitParts({ data: again, don: d.entries.at(-1).id });
  assert.equal(p.title, 'קבלה על תרומה ב-1');
  // Numbers as a file writes them back.
  const cases = [
    ['7', 7],
    ["'7", 7],
    ['ב-1', 1000001],
    ['ג12', 2000012],
    ['x-1', 0],
    ['', 0],
  ];
  for (const [v, n] of cases) assert.equal(M.drecOf(v), n, v);
});

test('a receipt is never changed or deleted: it is cancelled by a receipt of the same series', () => {
  const d = sample();
  const two = d.entries.find((e) => e.drec === 2);
  const f = atTime('2026-05-01T10:00', () => M.cancelFields(d, two));
  assert.deepEqual(
    [f.kind, f.amt, f.cancels, f.drec, f.member, f.method, f.chk, f.bank, f.fund, f.date],
    ['pay', -150, 2, 7, 'ruth', 'check', '004512', 'לאומי', 'building', '2026-05-01'],
  );
  // The cancelled one, and a cancellation, are not cancelled again.
  const one = d.entries.find((e) => e.drec === 1);
  const three = d.entries.find((e) => e.drec === 3);
  assert.match(M.whyNoCancel(d, one), /כבר בוטלה/);
  assert.match(M.whyNoCancel(d, three), /קבלת ביטול/);
  assert.match(
    M.whyNoCancel(
      d,
      d.entries.find((e) => e.id === 'p1'),
    ),
    /אינה קבלה/,
  );
  assert.equal(M.whyNoCancel(d, two), '');

  const changes = [
    [{ amt: 151 }, true],
    [{ date: '2026-03-02' }, true],
    [{ member: 'dan' }, true],
    [{ method: 'cash' }, true],
    [{ note: 'תיקון' }, true],
    [{ don: false, drec: 0 }, true],
    [{ chk: '' }, true],
    [{ rep: 'done', repNo: 'N-1' }, false],
  ];
  for (const [change, refused] of changes) {
    const why = M.whyNoChange(two, M.entry({ ...two, ...change }));
    assert.equal(!!why, refused, JSON.stringify(change) + ': ' + why);
  }
  assert.match(M.whyNoChange(two, null), /לא מוחקים/);
  const pay = d.entries.find((e) => e.id === 'p1');
  assert.equal(M.whyNoChange(pay, null), '');
  assert.equal(M.whyNoChange(pay, M.entry({ ...pay, amt: 60 })), '');
});

test('the reporting list: by number, its states, and the donors without an ID number', () => {
  const d = sample();
  // Ruth, without an ID, past the yearly limit of anonymous donations in 2026.
  const rows = M.reportList(d);
  assert.deepEqual(
    rows.map((r) => [r.e.drec, r.state, r.name, r.idNum, !!r.warn]),
    [
      [1, '', 'דן כהן', '039337423', false],
      [2, '', 'רות לוי', '', true],
      [3, '', 'דן כהן', '039337423', false],
      [4, 'done', 'רות לוי', '', true],
      [5, '', 'דן כהן', '039337423', false],
      // A member of the household gives in her own name and number.
      [6, '', 'נועה לוי', '123456782', false],
    ],
  );
  assert.ok(M.ANON_LIMIT > 0 && 250 > M.ANON_LIMIT);
  assert.match(rows[1].warn, new RegExp('2026.*' + M.ANON_LIMIT));
  // Under the limit the warning says only that the donation goes as anonymous.
  const small = M.normalize({
    members: [{ id: 'a', name: 'א', idNum: '123456789' }],
    entries: [{ member: 'a', date: '2026-01-01', kind: 'pay', amt: M.ANON_LIMIT, drec: 1 }],
  });
  const [only] = M.reportList(small);
  assert.equal(only.idNum, '', 'an ID number that fails its check is no ID number');
  assert.match(only.warn, /אנונימית/);
  assert.doesNotMatch(only.warn, /עוברות/);
  assert.deepEqual(
    M.toReport(d).map((r) => r.e.drec),
    [1, 2, 3, 5, 6],
  );
});

test('export for reporting, and the numbers read back from a file by receipt number', () => {
  const d = sample();
  const rows = M.toReport(d);
  const out = M.fileReporter.report(d, rows);
  const t = out.table;
  assert.deepEqual(t.rows[0].slice(0, 7), [
    'מס׳ קבלה',
    'סוג',
    'מבטלת קבלה',
    'תאריך',
    'שם התורם',
    'מספר זהות',
    'סכום',
  ]);
  assert.deepEqual(t.rows[2], [
    '2',
    'קבלה',
    '',
    '2026-03-01',
    'רות לוי',
    '',
    150,
    'צ\u05F3ק',
    '004512',
    'לאומי',
    'קרן בניין',
    '580123456',
    'לא דווחה',
    '',
  ]);
  assert.deepEqual(t.rows[3].slice(0, 7), [
    '3',
    'ביטול',
    '1',
    '2026-03-05',
    'דן כהן',
    '039337423',
    180,
  ]);
  assert.deepEqual(
    out.entries.map((e) => e.rep),
    ['sent', 'sent', 'sent', 'sent', 'sent'],
  );
  assert.equal(t.types.length, t.rows[0].length);

  // The file as a spreadsheet gives it back: the exported table with the numbers filled in,
  // with a receipt unknown here, one with a number already and another now, and one left empty.
  const back = M.csvRows(
    M.csv(
      [t.rows[0]]
        .concat(t.rows.slice(1).map((r) => r.slice(0, 13).concat(r[0] === '5' ? '' : 'N-' + r[0])))
        .concat([[99, 'קבלה', '', '', '', '', 1, '', '', '', '', '', '', 'N-99']]),
    ),
  );
  const withNumbers = M.normalize({
    ...d,
    entries: d.entries.map((e) => (e.drec === 3 ? { ...e, repNo: 'OLD-3', rep: 'done' } : e)),
  });
  const plan = M.readNumbers(withNumbers, back);
  assert.deepEqual(
    plan.set.map((x) => [x.e.drec, x.no]),
    [
      [1, 'N-1'],
      [2, 'N-2'],
      [6, 'N-6'],
    ],
  );
  assert.deepEqual(plan.unknown, [99]);
  assert.deepEqual(
    plan.clash.map((x) => [x.e.drec, x.no]),
    [[3, 'N-3']],
  );
  assert.equal(plan.empty, 1);
  assert.deepEqual(
    M.fileReporter.record(plan).map((e) => [e.drec, e.rep, e.repNo]),
    [
      [1, 'done', 'N-1'],
      [2, 'done', 'N-2'],
      [6, 'done', 'N-6'],
    ],
  );
  // Two bare columns, receipt and number, with or without a heading row; anything else is no
  // file of numbers.
  assert.deepEqual(
    M.readNumbers(d, [
      ['5', ' 777 '],
      ['2', '778'],
    ]).set.map((x) => [x.e.drec, x.no]),
    [
      [5, '777'],
      [2, '778'],
    ],
  );
  assert.equal(M.readNumbers(d, [['a', 'b', 'c']]), null);
  // A workbook this program wrote has its title above the headings.
  const titled = M.readNumbers(d, [
    ['תרומות לדיווח'],
    t.rows[0],
    [2, ...Array(12).fill(''), 'W-2'],
  ]);
  assert.deepEqual(
    titled.set.map((x) => [x.e.drec, x.no]),
    [[2, 'W-2']],
  );
});

test('a donor’s year: his receipts of the civil year with their numbers, cancellations netted', () => {
  const d = sample();
  const dan = d.members[0];
  const y = M.donorYear(d, dan, '2026');
  assert.deepEqual(
    y.rows.map((r) => r.e.drec),
    [1, 3],
  );
  assert.equal(y.sum, 0);
  assert.deepEqual(M.donorYear(d, dan, '2025').sum, 36);
  assert.deepEqual(
    M.donorsOf(d, '2026').map((c) => c.id),
    ['dan', 'ruth'],
  );
  assert.deepEqual(M.donationYears(d), ['2026', '2025']);
  const p = atTime('2026-06-01T10:00', () =>
    M.kitParts({ data: d, kind: 'donations', member: 'ruth', year: '2026' }),
  );
  const text = visible(p.body);
  assert.equal(p.title, 'סיכום תרומות 2026 רות לוי');
  for (const want of ['עמותת אוהל משה', 'TX-4411', 'לא דווחה', '260 ₪', 'נועה לוי', 'סעיף 46'])
    assert.ok(text.includes(want), want);
  const all = atTime('2026-06-01T10:00', () =>
    M.kitParts({ data: d, kind: 'donations', year: '2026' }),
  );
  assert.equal((all.body.match(/<section/g) || []).length, 2, 'one page per donor of the year');
});

test('the donation receipt printed: every detail, the reporting, the signature, email', () => {
  const d = sample();
  function print(job) {
    return atTime('2026-06-01T10:00', () => M.kitParts({ data: d, ...job }));
  }
  const p = print({ don: 'r2' });
  assert.equal(p.title, 'קבלה על תרומה 2');
  const text = visible(p.body);
  for (const want of [
    'קבלה על תרומה',
    'מס׳ 2',
    'עמותת אוהל משה',
    'ע״ר 580123456',
    'רחוב הדוגמה 5',
    '02-5555555',
    'למוסד אישור מס הכנסה לעניין תרומות לפי סעיף 46 לפקודה',
    'אישור מס׳ 4455',
    'רות לוי',
    '150 ₪',
    'מאה וחמישים שקלים חדשים',
    'צ׳ק מס׳ 004512, בנק לאומי',
    'מטרת התרומה: קרן בניין',
    '1.3.26',
    'יוסף גבאי',
    'עדיין לא דווחה',
    'הזיכוי',
  ])
    assert.ok(text.includes(want), want + ' in ' + text);
  assert.ok(p.body.includes('<img class="sig" alt="">'), 'the place of the signature');
  assert.doesNotMatch(text, /מסמך ממוחשב/);
  assert.match(visible(print({ don: 'r2', mailed: true }).body), /מסמך ממוחשב/);

  // Reported: the number instead of the warning. Dan's ID is on his. No signature without one in
  // the settings, or with anything but a picture's data.
  const four = visible(print({ don: 'r4' }).body);
  assert.ok(four.includes('מספר דיווח: TX-4411'));
  assert.doesNotMatch(four, /עדיין לא/);
  const noSig = M.normalize({
    ...d,
    settings: { ...d.settings, inst: { ...d.settings.inst, sig: '' } },
  });
  assert.doesNotMatch(M.kitParts({ data: noSig, don: 'r2' }).body, /<img/);

  const one = visible(print({ don: 'r1' }).body);
  assert.ok(one.includes('039337423') && one.includes('הקבלה בוטלה בקבלה מס׳ 3'));
  const three = print({ don: 'r3' });
  assert.equal(three.title, 'ביטול קבלה על תרומה 3');
  assert.ok(visible(three.body).includes('מבטלת את קבלה מס׳ 1 מיום 1.2.26'));
  assert.ok(visible(three.body).includes('180 ₪'));
  assert.equal(print({ don: 'p1' }).body, '', 'a payment without a receipt has none');
});
