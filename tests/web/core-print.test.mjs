import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { duesDone } from '../../web/core/dues.js';
import { message, phoneIntl } from '../../web/core/phones.js';
import { CREDIT as CORE_CREDIT, kitParts, unpack } from '../../web/core/print.js';
import { normalize } from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';
import { esc } from '../../web/core/text.js';
import { atTime, SETTINGS } from './lib/core.js';

const NOW = '2024-03-15T10:00';
const S = ' \u20AA';
const SITEHOST = SETTINGS.siteHost;
const CREDIT = `הופק בתוכנה החינמית "Sorvel" של Tavrel · ${SITEHOST}`;

// What a reader sees of a piece of markup: the text, entities read back.
function visible(html) {
  const named = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
  return html
    .replace(/<br>/g, '\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&(amp|lt|gt|quot|#39);/g, (_, n) => named[n]);
}

// The table rows of a body as lists of cell texts, header row included.
function rows(body) {
  return [...body.matchAll(/<tr>(.*?)<\/tr>/g)].map((r) =>
    [...r[1].matchAll(/<t[hd][^>]*>(.*?)<\/t[hd]>/g)].map((c) => visible(c[1])),
  );
}

function box(body) {
  const m = body.match(/<div class="bal( ok)?"><span>(.*?)<\/span><b>(.*?)<\/b>/);
  return { ok: Boolean(m[1]), label: m[2], amount: m[3] };
}

function print(job) {
  return atTime(NOW, () => kitParts(job));
}

function doc(members, entries, settings) {
  return {
    members,
    entries: entries.map(([id, member, date, kind, amt, more]) => ({
      id,
      member,
      date,
      kind,
      amt,
      ...more,
    })),
    settings: { name: 'אוהל משה', phone: '02-5555555', addr: 'רחוב הדוגמה 5', ...settings },
  };
}

const data = doc(
  [
    { id: 'a', name: 'משה כהן', phone: '052-1111111', addr: 'הרצל 1', seat: 'א1', tribe: 'kohen' },
    { id: 'b', name: 'אהרן לוי', tribe: 'levi' },
    { id: 'c', name: 'בנימין', arch: true },
    { id: 'z', name: 'זאב' },
  ],
  [
    ['p1', 'a', '2024-03-02', 'pay', 250, { method: 'transfer', rec: 17 }],
    ['n1', 'a', '2024-02-01', 'neder', 300, { note: 'שבת פרשת ויקהל' }],
    ['j1', 'a', '2023-12-31', 'charge', 40],
    ['j2', 'a', '2024-02-05', 'adj', -15],
    ['j3', 'a', '2024-02-06', 'adj', 15],
    ['p2', 'b', '2024-03-03', 'pay', 20, { method: 'cash', rec: 18, note: 'מראש' }],
    ['n2', 'c', '2024-01-01', 'neder', 90],
    ['n3', 'z', '2024-01-01', 'neder', 90],
    ['p3', 'ghost', '2024-01-01', 'pay', 5, { rec: 19 }],
  ],
);

test('receipt: amount, date and method, numbered title, credit at the end', () => {
  const p = print({ data, rec: 'p1' });
  assert.equal(p.title, 'אישור תשלום 17');
  const card = visible(p.body);
  assert.match(card, /^אוהל משה · אישור תשלוםמס׳ 17/);
  assert.ok(card.includes('רחוב הדוגמה 5 · 02-5555555'));
  assert.ok(card.includes('התקבל מאת: משה כהן · הרצל 1'));
  assert.match(p.body, /<div class="big">250 ₪<\/div>/);
  assert.ok(
    card.includes(
      '250' + S + 'בתאריך 2.3.24 · כ״ב באדר א׳ תשפ״ד · העברה' + 'תודה רבה! תזכו למצוות.',
    ),
  );
  assert.ok(card.includes('חתימת הגבאי') && card.includes('חותמת'));
  assert.ok(card.includes('אינו קבלה לצורך זיכוי ממס.'));
  assert.ok(p.body.endsWith('<div class="cr">' + esc(CREDIT) + '</div>'));

  assert.ok(
    visible(print({ data, rec: 'p2' }).body).includes(
      'בתאריך 3.3.24 · כ״ג באדר א׳ תשפ״ד · מזומן · מראש',
    ),
  );
  const orphan = visible(print({ data, rec: 'p3' }).body);
  assert.ok(
    orphan.includes('התקבל מאת: מתפלל'),
    'a payment of nobody is received from a congregant',
  );
  assert.ok(orphan.includes('בתאריך 1.1.24 · כ׳ בטבת תשפ״דתודה'), 'no method, no note');
});

test('statement: date order, charge and payment columns, running balance matching the box', () => {
  const p = print({ data, member: 'a' });
  assert.equal(p.title, 'דף חשבון משה כהן');
  const t = rows(p.body);
  assert.deepEqual(t, [
    ['תאריך', 'פירוט', 'חיוב', 'תשלום', 'יתרה'],
    ['31.12.23 · י״ט בטבת תשפ״ד', 'חיוב אחר', '40' + S, '', '40' + S],
    ['1.2.24 · כ״ב בשבט תשפ״ד', 'נדר / עלייה · שבת פרשת ויקהל', '300' + S, '', '340' + S],
    ['5.2.24 · כ״ו בשבט תשפ״ד', 'תיקון', '', '15' + S, '325' + S],
    ['6.2.24 · כ״ז בשבט תשפ״ד', 'תיקון', '15' + S, '', '340' + S],
    ['2.3.24 · כ״ב באדר א׳ תשפ״ד', 'תשלום · העברה', '', '250' + S, '90' + S],
  ]);
  assert.deepEqual(box(p.body), { ok: false, label: 'יתרה לתשלום', amount: '90' + S });
  const head = visible(p.body.slice(0, p.body.indexOf('<table>')));
  assert.ok(head.startsWith('אוהל משהרחוב הדוגמה 5 · 02-5555555\nהודפס 15.3.24'));
  assert.ok(head.includes('דף חשבון · משה כהן052-1111111 · הרצל 1 · מקום א1'));
  assert.ok(p.body.endsWith('<div class="cr">' + esc(CREDIT) + '</div>'));
});

test('the balance box: owing in red, credit and no debt in green', () => {
  const cases = [
    [
      [['x', 'm', '2024-01-01', 'neder', 20]],
      { ok: false, label: 'יתרה לתשלום', amount: '20' + S },
    ],
    [[['x', 'm', '2024-01-01', 'pay', 20]], { ok: true, label: 'יתרת זכות', amount: '20' + S }],
    [[], { ok: true, label: 'אין חוב', amount: '0' + S }],
    [
      [['x', 'm', '2024-01-01', 'neder', 0.01]],
      { ok: false, label: 'יתרה לתשלום', amount: '0.01' + S },
    ],
  ];
  for (const [entries, want] of cases) {
    const body = print({ data: doc([{ id: 'm', name: 'שמעון' }], entries), member: 'm' }).body;
    assert.deepEqual(box(body), want, JSON.stringify(entries));
  }
});

test('yearly summary: only that year in the table and totals, the whole balance in the box', () => {
  const p = print({ data, member: 'a', year: '2024' });
  assert.equal(p.title, 'סיכום 2024 משה כהן');
  assert.ok(visible(p.body).includes('אוהל משהסיכום שנת 2024'));
  assert.ok(visible(p.body).includes('סיכום שנתי · משה כהן'));
  assert.deepEqual(rows(p.body), [
    ['תאריך', 'פירוט', 'חיוב', 'תשלום'],
    ['1.2.24 · כ״ב בשבט תשפ״ד', 'נדר / עלייה · שבת פרשת ויקהל', '300' + S, ''],
    ['5.2.24 · כ״ו בשבט תשפ״ד', 'תיקון', '', '15' + S],
    ['6.2.24 · כ״ז בשבט תשפ״ד', 'תיקון', '15' + S, ''],
    ['2.3.24 · כ״ב באדר א׳ תשפ״ד', 'תשלום · העברה', '', '250' + S],
    ['סה״כ 2024', '315' + S, '265' + S],
  ]);
  assert.match(p.body, /<tfoot><tr><td colspan="2">/);
  assert.deepEqual(box(p.body), { ok: false, label: 'יתרה לתשלום', amount: '90' + S });
  assert.equal(
    rows(print({ data, member: 'a', year: '1999' }).body).length,
    2,
    'header and total only',
  );
});

test('list of congregants: active ones only, in Hebrew order, with lineage', () => {
  const p = print({ data, kind: 'list' });
  assert.equal(p.title, 'רשימת מתפללים');
  assert.ok(visible(p.body).startsWith('אוהל משהרשימת מתפללים'));
  assert.deepEqual(rows(p.body), [
    ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי'],
    ['אהרן לוי', '', '', '', 'לוי'],
    ['זאב', '', '', '', ''],
    ['משה כהן', '052-1111111', 'הרצל 1', 'א1', 'כהן'],
  ]);
  assert.match(p.body, /<td dir="ltr"[^>]*>052-1111111<\/td>/);
});

test('list of balances due: archived included, largest first, ties in document order', () => {
  const p = print({ data });
  assert.equal(p.title, 'יתרות לתשלום');
  assert.ok(visible(p.body).startsWith('אוהל משהיתרות לתשלום'));
  assert.deepEqual(rows(p.body), [
    ['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה'],
    ['משה כהן', '052-1111111', 'א1', '2.3.24', '90' + S],
    ['בנימין', '', '', '', '90' + S],
    ['זאב', '', '', '', '90' + S],
    ['סה״כ 3 מתפללים', '270' + S],
  ]);
  const swapped = {
    ...data,
    members: [data.members[3], data.members[2], data.members[1], data.members[0]],
  };
  assert.deepEqual(
    rows(print({ data: swapped }).body)
      .slice(1, 4)
      .map((r) => r[0]),
    ['זאב', 'בנימין', 'משה כהן'],
  );
  assert.ok(p.body.endsWith('<div class="cr">' + esc(CREDIT) + '</div>'));
  const ranked = doc(
    [
      { id: 'x', name: 'עשר' },
      { id: 'y', name: 'שלושים' },
      { id: 'w', name: 'עשרים' },
      { id: 'v', name: 'אגורה' },
    ],
    [
      ['1', 'x', '2024-01-01', 'neder', 10],
      ['2', 'y', '2024-01-01', 'neder', 30],
      ['3', 'w', '2024-01-01', 'neder', 20],
      ['4', 'v', '2024-01-01', 'neder', 0.01],
    ],
  );
  assert.deepEqual(
    rows(print({ data: ranked }).body)
      .slice(1)
      .map((r) => r[0]),
    ['שלושים', 'עשרים', 'עשר', 'אגורה', 'סה״כ 4 מתפללים'],
  );
});

test('choosing the printout, and jobs that name nothing', () => {
  assert.equal(print({ data, rec: 'p1', member: 'b' }).title, 'אישור תשלום 17');
  assert.equal(print({ data, rec: '', member: 'b' }).title, 'דף חשבון אהרן לוי');
  assert.equal(print({ data, member: 'b', kind: 'list' }).title, 'דף חשבון אהרן לוי');
  assert.equal(print({ data, kind: 'List' }).title, 'יתרות לתשלום');
  for (const job of [
    { data, rec: 'nope' },
    { data, member: 'nope' },
    { data, rec: 17 },
  ]) {
    const p = print(job);
    assert.deepEqual(
      { title: p.title, body: p.body },
      { title: '', body: '' },
      JSON.stringify(job).slice(-30),
    );
    assert.ok(p.css.includes('@page'));
  }
  for (const job of [undefined, null, {}, { data: 'not a ledger' }, { data: [1, 2] }]) {
    const p = print(job);
    assert.equal(p.title, 'יתרות לתשלום');
    assert.ok(visible(p.body).startsWith('בית הכנסת'));
    assert.deepEqual(rows(p.body), [
      ['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה'],
      ['סה״כ 0 מתפללים', '0' + S],
    ]);
  }
  const job = { data };
  assert.equal(unpack(job), job);
});

test('every text from the document is escaped in every printout', () => {
  const evil = '<img src=x onerror="alert(1)">';
  const d = doc(
    [{ id: 'e', name: evil, phone: '<b>1</b>', addr: evil, seat: '<i>' }],
    [
      ['r', 'e', '2024-03-01', 'pay', 10, { note: evil, method: 'cash', rec: 3 }],
      ['s', 'e', '2024-03-02', 'neder', 50, { note: '</td>' }],
    ],
    { name: 'בית <script>', phone: '"02"', addr: "'x' & y" },
  );
  const jobs = [{ rec: 'r' }, { member: 'e' }, { member: 'e', year: '2024' }, { kind: 'list' }, {}];
  for (const job of jobs) {
    const p = print({ data: d, ...job });
    assert.doesNotMatch(p.body, /<img|<script|<b>1|<i>|<\/td><\/td>/, JSON.stringify(job));
    const text = visible(p.body);
    assert.ok(text.includes(evil), JSON.stringify(job));
    assert.ok(text.includes('בית <script>'), JSON.stringify(job));
  }
  // The title is plain text for the window's title bar, not markup.
  assert.equal(print({ data: d, member: 'e' }).title, 'דף חשבון ' + evil);
});

test('the stylesheet: one for all printouts, A4, credit at the foot of every page', () => {
  const css = print({ data, rec: 'p1' }).css;
  for (const job of [{ kind: 'list' }, {}]) assert.equal(print({ data, ...job }).css, css);
  // A statement adds only its pages' heads to it: from the second page on, the name and the page.
  const st = print({ data, member: 'a' }).css;
  assert.ok(st.startsWith(css + '\n'));
  const name = data.members.find((m) => m.id === 'a').name;
  assert.equal(
    st
      .slice(css.length)
      .match(/content:("[^"]*"|[^;]*);/g)
      .join(' '),
    `content:"${name}"; content:"עמוד " counter(page) " מתוך " counter(pages);`,
  );
  assert.match(st, /@page:first\{@top-right\{content:none\}@top-left\{content:none\}\}$/);
  // A name is a CSS string that nothing ends early.
  const odd = print({ data: { ...data, members: [{ id: 'q', name: 'א"ב\\}' }] }, member: 'q' }).css;
  assert.ok(odd.includes('content:"א\\"ב\\\\}";'), odd.slice(css.length));
  assert.match(css, /@page\{size:A4 portrait;margin:13mm 14mm 15mm;/);
  assert.ok(
    css.includes(
      `@bottom-center{content:"הופק בתוכנה החינמית \\"Sorvel\\" של Tavrel · ${SITEHOST}"`,
    ),
  );
  assert.match(css, /print-color-adjust:exact;-webkit-print-color-adjust:exact/);
  assert.equal(CORE_CREDIT, CREDIT);
});

test('phoneIntl writes the number as click-to-chat links take it', () => {
  const cases = [
    ['052-1234567', '972521234567'],
    ['+972 52-123 4567', '972521234567'],
    ['(03) 555-1234', '97235551234'],
    ['1-800-123', '1800123'],
    ['+1+2', '12'],
    ['טל׳ 052 1234567', '972521234567'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [v, want] of cases) assert.equal(phoneIntl(v), want, String(v));
});

test('message fills the reminder template exactly as the values are written', () => {
  const d = normalize({ settings: { name: 'אוהל $& משה' } });
  const c = { name: 'דוד $1 $$ כהן' };
  assert.equal(
    message(d, c, 120.5),
    'שלום דוד $1 $$ כהן, לפי הרישום בבית הכנסת היתרה לתשלום היא 120.50 ₪. תודה רבה ותזכו למצוות! אוהל $& משה',
  );
  const cases = [
    ['בלי מקום למלא', 'בלי מקום למלא'],
    ['{שם} ו{שם}', 'דוד $1 $$ כהן ודוד $1 $$ כהן'],
    ['שורה\n{יתרה}', 'שורה\n\u22125 ₪'],
    ['{ביתכנסת}!', '!'],
  ];
  for (const [msg, want] of cases) {
    const doc2 = normalize({ settings: { msg } });
    assert.equal(message(doc2, c, -5), want, msg);
  }
});

test('the sample ledger', () => {
  const d = atTime('2025-01-20T09:00', () => sample());
  assert.deepEqual(
    atTime('2025-01-20T09:00', () => normalize(d)),
    d,
    'already a repaired document',
  );
  const s = d.settings;
  assert.deepEqual(
    [s.name, s.phone, s.addr, s.dues, s.occ, s.rec],
    ['בית הכנסת אוהל משה', '02-0000000', 'רחוב הדוגמה 5', 50, 'שבת פרשת שמות', 8],
  );
  assert.equal(s.occd, '2025-01-18', "the occasion is the last Sabbath's");

  const m = d.members;
  assert.equal(m.length, 10);
  assert.equal(new Set(m.map((x) => x.name)).size, 10);
  for (const x of m) assert.match(x.name, /^[\u05d0-\u05ea]+ [\u05d0-\u05ea]+$/);
  assert.deepEqual(
    m.map((x) => x.tribe),
    [
      'kohen',
      'levi',
      'yisrael',
      'yisrael',
      'yisrael',
      'kohen',
      'yisrael',
      'yisrael',
      'levi',
      'yisrael',
    ],
  );
  assert.deepEqual(
    m.slice(0, 3).map((x) => x.phone),
    ['052-2000000', '053-3234567', '054-4469134'],
  );
  assert.equal(m[9].phone, '053-5111104');
  assert.deepEqual(
    m.map((x) => x.seat),
    ['א1', 'ב2', 'ג3', 'א4', 'ב5', 'ג6', 'א7', 'ב8', 'ג9', 'א10'],
  );
  assert.deepEqual(
    m.map((x) => x.dues),
    [0, 50, 50, 50, 0, 50, 50, 50, 0, 50],
  );
  assert.ok(m.every((x) => x.added === '2024-07-04'));
  assert.equal(d.cur, m[0].id);

  const kinds = d.entries.map((e) => e.kind).join(' ');
  assert.equal(
    kinds,
    [...Array(42).fill('neder'), ...Array(21).fill('dues'), ...Array(7).fill('pay')].join(' '),
  );
  const pledges = d.entries.slice(0, 42);
  assert.deepEqual(
    { ...pledges[0], id: '' },
    {
      id: '',
      member: m[0].id,
      date: '2024-12-14',
      kind: 'neder',
      amt: 18,
      note: 'שבת פרשת וישלח · שלישי',
      method: '',
      rec: 0,
      tag: '',
    },
  );
  assert.deepEqual(
    [pledges[3].member, pledges[3].amt, pledges[3].note],
    [m[6].id, 26, 'שבת פרשת וישלח'],
  );
  assert.deepEqual(
    [pledges[41].member, pledges[41].date, pledges[41].amt, pledges[41].note],
    [m[7].id, '2025-01-18', 100, 'שבת פרשת שמות'],
  );
  // The six Sabbaths before today, each with its own portion (Hanukkah on the third).
  assert.deepEqual(
    [...new Set(pledges.map((e) => e.date + ' ' + e.note.replace(/ · (שלישי|רביעי|מפטיר)$/, '')))],
    [
      '2024-12-14 שבת פרשת וישלח',
      '2024-12-21 שבת פרשת וישב',
      '2024-12-28 שבת פרשת מקץ · חנוכה',
      '2025-01-04 שבת פרשת ויגש',
      '2025-01-11 שבת פרשת ויחי',
      '2025-01-18 שבת פרשת שמות',
    ],
  );
  // The dues runs reach back across the new year.
  assert.deepEqual(
    [...new Set(d.entries.slice(42, 63).map((e) => e.tag))],
    ['2024-11', '2024-12', '2025-01'],
  );
  const pays = d.entries.slice(63);
  assert.deepEqual(
    pays.map((e) => [m.findIndex((x) => x.id === e.member), e.amt, e.method, e.rec, e.date]),
    [
      [0, 100, 'cash', 1, '2025-01-15'],
      [1, 140, 'transfer', 2, '2025-01-13'],
      [3, 220, 'cash', 3, '2025-01-09'],
      [4, 260, 'transfer', 4, '2025-01-07'],
      [6, 340, 'cash', 5, '2025-01-03'],
      [7, 380, 'transfer', 6, '2025-01-01'],
      [9, 460, 'cash', 7, '2024-12-28'],
    ],
  );
  assert.equal(
    atTime('2025-01-20T09:00', () => duesDone(d, '2025-01')),
    true,
  );
});
