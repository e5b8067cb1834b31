// Printouts: statements, receipts, rosters, debts, the week's yahrzeits, and the kit page's parts.

import { SITEHOST } from './settings.js';
import { addDays, dShow, okDate, today } from './dates.js';
import {
  REP_NAMES,
  amountWords,
  cancelOf,
  donorOf,
  donorYear,
  donorsOf,
  methodOf,
  purposeOf,
  receiptNo,
} from './donations.js';
import { byDate, entriesOf, info, signed } from './figures.js';
import { dayKey, dayNo, hDate, weekday } from './hebrew.js';
import { notCalled } from './honours.js';
import { coming, households, inMemory } from './household.js';
import { money } from './money.js';
import { int, r2 } from './numbers.js';
import { member, normalize, recText } from './records.js';
import { KINDS, METHODS, TRIBES, own } from './tables.js';
import { SEP, byId, byName, esc, filled, text } from './text.js';
import { WEEKDAYS, yzName, yzWeek } from './yahrzeit.js';
import { fundName } from './funds.js';
import { fundSums, receiptParts } from './giving.js';
import { seatPlan } from './seatrun.js';
import { carried, dWith, inYear, span, yearName, yearSpan } from './years.js';

export const CREDIT = 'הופק בתוכנה החינמית "Sorvel" של Tavrel · ' + SITEHOST;

// The credit goes into the bottom margin box of every page: a fixed block placed in the margin
// is cut off and pushed onto a page of its own when printed, so the .cr block at the end of the
// body is for the screen only.
const CSS = [
  '@page{size:A4 portrait;margin:13mm 14mm 15mm;@bottom-center{content:"' +
    CREDIT.replace(/[\\"]/g, '\\$&') +
    "\";vertical-align:top;padding-top:6mm;font-family:'Segoe UI',Arial," +
    'sans-serif;font-size:7pt;color:#6b7285}}',
  '*{box-sizing:border-box}',
  "html,body{margin:0;background:#fff;color:#18213d;font-family:'Segoe UI',Arial,sans-serif;font-size:10.5pt;" +
    'print-color-adjust:exact;-webkit-print-color-adjust:exact}',
  '.hd{display:flex;justify-content:space-between;align-items:flex-end;border-bottom:2.5px solid #0b1d49;' +
    'padding-bottom:3mm;margin-bottom:5mm}',
  '.hd h1{margin:0;font-size:19pt;color:#0b1d49}',
  '.hd p{margin:0;color:#5a6788;text-align:left;font-size:9.5pt}',
  '.to{background:#f5f7fb;border-radius:3mm;padding:3.5mm 4.5mm;margin-bottom:5mm;display:flex;' +
    'justify-content:space-between;align-items:center}',
  '.to b{font-size:14pt}',
  '.to span{display:block;color:#535a72;font-size:9.5pt}',
  '.bal{text-align:left}',
  // Amounts read left to right everywhere, so that the shekel sign stands right of the digits.
  '.bal b{font-size:20pt;color:#b3261e;direction:ltr;unicode-bidi:isolate}',
  '.bal.ok b{color:#17733f}',
  'table{width:100%;border-collapse:collapse}',
  'th{background:#0b1d49;color:#fff;padding:1.8mm 2.5mm;text-align:right;font-weight:600}',
  'td{padding:1.6mm 2.5mm;border-bottom:1px solid #e3e7f0}',
  // Left to right, or a negative balance shows its minus sign after the digits.
  'td.n{text-align:left;font-variant-numeric:tabular-nums;white-space:nowrap;direction:ltr}',
  '.p{color:#17733f}',
  // A group, not a footer: a total repeated at the foot of every page would mislead.
  'tfoot{display:table-row-group}',
  'tfoot td{font-weight:700;background:#f5f7fb}',
  'tr{break-inside:avoid;page-break-inside:avoid}',
  '.rc{border:1.5px solid #0b1d49;border-radius:4mm;padding:7mm 8mm;margin-bottom:10mm}',
  '.rc h2{margin:0 0 4mm;font-size:16pt;color:#0b1d49;display:flex;justify-content:space-between}',
  '.rc h2 span{font-size:11pt;color:#5a6788}',
  '.rc .big{font-size:22pt;font-weight:800;color:#17733f;margin:3mm 0;direction:ltr;text-align:right}',
  '.rc p{margin:1.5mm 0;font-size:11pt}',
  '.rc .sg{display:flex;justify-content:space-between;margin-top:12mm;color:#5a6788;font-size:9pt}',
  '.rc .sg div{border-top:1px solid #18213d;padding-top:1.5mm;width:60mm;text-align:center}',
  '.rc .ft{margin-top:4mm;font-size:8pt;color:#6b7285}',
  '.cr{margin-top:8mm;text-align:center;font-size:7pt;color:#6b7285}',
  '.rc .inst{color:#535a72;font-size:9.5pt;margin-bottom:3mm}',
  '.rc .s46{background:#f5f7fb;border-radius:2mm;padding:2mm 3mm;font-size:9.5pt}',
  '.rc .words{color:#535a72}',
  '.rc .sig{height:16mm;max-width:55mm;object-fit:contain;display:block;margin:0 auto 1mm}',
  '.rc .sg.one{justify-content:flex-start}',
  // The picture stands on the line the signatory's name is under.
  '.rc .sg.one div{border-top:none;padding-top:0}',
  '.rc .sg .sl{display:block;border-top:1px solid #18213d;padding-top:1.5mm}',
  '.rc .due{border:1.5px solid #b3261e;color:#b3261e;border-radius:2mm;padding:2mm 3mm;margin-top:5mm}',
  '.rc .done{color:#17733f;margin-top:5mm}',
  '.rc .gone{color:#b3261e;font-weight:700}',
  '.pc{font-size:13pt;font-weight:700;margin:0 0 2mm}',
  '@media print{.cr{display:none}}',
].join('\n');

// A margin box of the pages, in the credit's letters; the text goes in as a CSS string.
function marginBox(where, content) {
  return (
    '@' +
    where +
    '{content:' +
    content +
    ";vertical-align:bottom;padding-bottom:4mm;font-family:'Segoe UI'," +
    'Arial,sans-serif;font-size:8pt;color:#535a72}'
  );
}

function cssText(s) {
  return (
    '"' +
    text(s)
      .replace(/[\\"]/g, '\\$&')
      .replace(/[\n\r]/g, ' ') +
    '"'
  );
}

// The pages of a statement after its first carry the congregant's name and "עמוד N מתוך M".
function statementCss(name) {
  return (
    CSS +
    '\n@page{' +
    marginBox('top-right', cssText(name)) +
    marginBox('top-left', '"עמוד " counter(page) " מתוך " counter(pages)') +
    '}' +
    '\n@page:first{@top-right{content:none}@top-left{content:none}}'
  );
}

// Many statements in one printout: each congregant's pages are named after them, and carry the
// name at their top (page numbers would count the whole printout).
function statementsCss(list) {
  return (
    CSS +
    list
      .map(
        (c, i) =>
          '\n.s' +
          i +
          '{page:s' +
          i +
          '}@page s' +
          i +
          '{' +
          marginBox('top-right', cssText(c.name)) +
          '}',
      )
      .join('')
  );
}
// Phones read left to right but stand at the right edge like the other cells.
const PHONE = '<td dir="ltr" style="text-align:right">';

// A phone among the contact details: one left-to-right run, or "054 555 1212" reads backwards
// and a "+" lands at the end.
function tel(p) {
  return p ? { tel: p } : '';
}

function contact(parts) {
  return parts
    .filter((p) => p && (typeof p === 'string' || p.tel))
    .map((p) => (typeof p === 'string' ? esc(p) : '<bdi dir="ltr">' + esc(p.tel) + '</bdi>'))
    .join(SEP);
}

export function shul(d) {
  return d.settings.name || 'בית הכנסת';
}

function head(d, sub) {
  const s = d.settings;
  return (
    '<div class="hd"><div><h1>' +
    esc(shul(d)) +
    '</h1>' +
    (sub ? '<div style="color:#5a6788;margin-top:1mm">' + esc(sub) + '</div>' : '') +
    '</div><p>' +
    contact([s.addr, tel(s.phone)]) +
    '<br>הודפס ' +
    dShow(today()) +
    '</p></div>'
  );
}

function receipt(d, e) {
  const s = d.settings;
  const c = byId(d.members, e.member) || member({ name: '' });
  // A payment split between funds: one receipt of its whole, each fund's part told.
  const parts = receiptParts(d, e);
  const sum = r2(parts.reduce((a, x) => a + x.amt, 0));
  const funds = parts.some((x) => x.fund)
    ? parts.map((x) =>
        parts.length > 1 ? fundName(d, x.fund) + ' ' + money(x.amt) : fundName(d, x.fund),
      )
    : [];
  const when = ['בתאריך ' + dWith(d, e.date)];
  if (own(METHODS, e.method) && e.method) when.push(METHODS[e.method]);
  if (e.note) when.push(e.note);
  return (
    '<div class="rc">' +
    '<h2>' +
    esc(shul(d)) +
    ' · אישור תשלום<span>מס\u05F3 ' +
    recText(int(e.rec, 0, Infinity, 0)) +
    '</span></h2>' +
    '<p>' +
    contact([s.addr, tel(s.phone)]) +
    '</p>' +
    '<p style="margin-top:5mm">התקבל מאת: <b>' +
    esc(c.name) +
    '</b>' +
    (c.addr ? SEP + esc(c.addr) : '') +
    '</p>' +
    '<div class="big">' +
    money(sum) +
    '</div>' +
    '<p>' +
    esc(when.join(SEP)) +
    '</p>' +
    (funds.length ? '<p>עבור ' + esc(funds.join(SEP)) + '</p>' : '') +
    '<p>תודה רבה! תזכו למצוות.</p>' +
    '<div class="sg"><div>חתימת הגבאי</div><div>חותמת</div></div>' +
    '<div class="ft">אישור פנימי על קבלת תשלום. אינו קבלה לצורך זיכוי ממס.</div>' +
    '</div>'
  );
}

// Donation receipts: the institution as the approval names it, else the synagogue.
function instName(d) {
  return (d.settings.inst && d.settings.inst.name) || shul(d);
}

const SECTION46 = 'למוסד אישור מס הכנסה לעניין תרומות לפי סעיף 46 לפקודה';

function approval(d) {
  const i = d.settings.inst || {};
  const parts = [SECTION46];
  if (i.approval) parts.push('אישור מס\u05F3 ' + i.approval);
  if (i.from || i.to)
    parts.push(
      'בתוקף ' + (i.from ? 'מ-' + dShow(i.from) : '') + (i.to ? ' עד ' + dShow(i.to) : ''),
    );
  return esc(parts.join(SEP));
}

function instLine(d) {
  const i = d.settings.inst || {};
  const s = d.settings;
  return contact([i.reg ? 'ע\u05F4ר ' + i.reg : '', i.addr || s.addr, tel(i.phone || s.phone)]);
}

// The place of the signature's picture, when the settings name one: the kit page puts in the
// picture the host keeps.
function sigImage(d) {
  const i = d.settings.inst || {};
  return i.sig ? '<img class="sig" alt="">' : '';
}

// "קבלה על תרומה" for payment e with receipt number e.drec, or the cancellation of one.
// mailed: it goes by email as a computerised document, to a donor who agreed to that.
function donReceipt(d, e, mailed) {
  const i = d.settings.inst || {};
  const who = donorOf(d, e);
  const was = e.cancels ? receiptNo(d, e.cancels) : null;
  const undone = e.cancels ? null : cancelOf(d, e.drec);
  const lines = [];
  function line(label, value) {
    if (value) lines.push('<p>' + label + ': <b>' + esc(value) + '</b></p>');
  }
  line('שם התורם', who.name);
  line('מספר זהות', who.idNum);
  const method = methodOf(e);
  line('אמצעי תשלום', method);
  line('מטרת התרומה', purposeOf(d, e));
  lines.push('<p>תאריך: <b>' + dWith(d, e.date) + '</b></p>');
  if (was)
    lines.push(
      '<p class="gone">מבטלת את קבלה מס\u05F3 ' +
        recText(e.cancels) +
        ' מיום ' +
        dShow(was.date) +
        '</p>',
    );
  else if (e.cancels)
    lines.push('<p class="gone">מבטלת את קבלה מס\u05F3 ' + recText(e.cancels) + '</p>');
  if (undone)
    lines.push('<p class="gone">הקבלה בוטלה בקבלה מס\u05F3 ' + recText(undone.drec) + '</p>');
  const state =
    e.rep === 'done' && e.repNo
      ? '<div class="done">' +
        (e.cancels ? 'הביטול דווח' : 'הקבלה דווחה') +
        ' לרשות המסים' +
        SEP +
        'מספר דיווח: <b>' +
        esc(e.repNo) +
        '</b></div>'
      : '<div class="due">' +
        (e.cancels
          ? 'הביטול עדיין לא דווח לרשות המסים. יש לדווח עליו במערכת התרומות של רשות המסים.'
          : 'הקבלה עדיין לא דווחה לרשות המסים. התורם יקבל את הזיכוי ממס רק אחרי שהקבלה תדווח במערכת התרומות של רשות המסים.') +
        '</div>';
  return (
    '<div class="rc">' +
    '<h2>' +
    (e.cancels ? 'ביטול קבלה על תרומה' : 'קבלה על תרומה') +
    '<span>מס\u05F3 ' +
    recText(int(e.drec, 0, Infinity, 0)) +
    '</span></h2>' +
    '<p class="pc">' +
    esc(instName(d)) +
    '</p>' +
    '<p class="inst">' +
    instLine(d) +
    '</p>' +
    '<p class="s46">' +
    approval(d) +
    '</p>' +
    '<div class="big">' +
    money(Math.abs(e.amt)) +
    '</div>' +
    '<p class="words">' +
    esc(amountWords(Math.abs(e.amt))) +
    '</p>' +
    lines.join('') +
    '<div class="sg one"><div>' +
    sigImage(d) +
    '<span class="sl">' +
    (i.signer ? esc(i.signer) + SEP : '') +
    'חתימה</span></div></div>' +
    state +
    (mailed ? '<div class="ft">מסמך ממוחשב</div>' : '') +
    '</div>'
  );
}

// A donor's donations in civil year Y, for his tax return: each receipt with its number and its
// report's number.
function donSummary(d, c, Y) {
  const { rows, sum } = donorYear(d, c, Y);
  const body = rows.map(
    (r) =>
      '<tr><td>' +
      dShow(r.e.date) +
      '</td><td class="n">' +
      recText(r.e.drec) +
      '</td><td>' +
      esc(
        [
          r.name !== c.name ? r.name : '',
          r.e.cancels ? 'ביטול קבלה מס\u05F3 ' + recText(r.e.cancels) : '',
          r.fund,
        ]
          .filter(Boolean)
          .join(SEP),
      ) +
      '</td><td class="n">' +
      money(r.e.amt) +
      '</td><td>' +
      (r.e.rep === 'done' && r.e.repNo
        ? esc(r.e.repNo)
        : esc(REP_NAMES[r.e.rep] || REP_NAMES[''])) +
      '</td></tr>',
  );
  if (!body.length) body.push('<tr><td colspan="5">אין תרומות בשנה הזאת.</td></tr>');
  const due = rows.some((r) => !(r.e.rep === 'done' && r.e.repNo));
  return (
    '<div class="hd"><div><h1>' +
    esc(instName(d)) +
    '</h1><div style="color:#5a6788;margin-top:1mm">' +
    instLine(d) +
    '</div></div><p>הודפס ' +
    dShow(today()) +
    '</p></div>' +
    '<div class="to"><div><b>סיכום תרומות לשנת ' +
    esc(Y) +
    SEP +
    esc(c.name) +
    '</b><span>' +
    (c.idNum ? 'מספר זהות ' + esc(c.idNum) : 'אין מספר זהות') +
    '</span></div><div class="bal ok"><span>סה\u05F4כ תרומות</span><b>' +
    money(sum) +
    '</b></div></div>' +
    '<p style="font-size:9.5pt;color:#535a72">' +
    approval(d) +
    '</p>' +
    '<table><thead><tr>' +
    cells('th', ['תאריך', 'מס\u05F3 קבלה', 'פירוט', 'סכום', 'מספר דיווח']) +
    '</tr></thead><tbody>' +
    body.join('') +
    '</tbody><tfoot><tr><td colspan="3">סה\u05F4כ ' +
    esc(Y) +
    '</td><td class="n">' +
    money(sum) +
    '</td><td></td></tr></tfoot></table>' +
    (due
      ? '<p style="margin-top:5mm;color:#b3261e">קבלה שעדיין לא דווחה לרשות המסים לא תזכה בזיכוי עד שתדווח.</p>'
      : '')
  );
}

function cells(tag, list) {
  return list.map((t) => '<' + tag + '>' + t + '</' + tag + '>').join('');
}

// A statement of all the congregant's entries, a yearly summary of year Y, or a statement of the
// period from..to (either end may be open), which opens with the balance carried into it.
// With others (the household's accounts kept apart), their entries join his, each line saying
// whose it is, and the balance is the household's.
function statement(d, figs, c, Y, from, to, others) {
  others = others || [];
  let B = figs[c.id].bal;
  let rows = entriesOf(d, c.id);
  const whose = new Map();
  if (others.length) {
    for (const o of others) {
      B = r2(B + figs[o.id].bal);
      const list = entriesOf(d, o.id);
      for (const e of list) whose.set(e, o.name);
      rows = rows.concat(list);
    }
    rows = byDate(rows);
  }
  const period = !Y && !!(from || to);
  let run = 0;
  // A year's summary is of its own pledges and payments: a balance carried in is none of them.
  if (Y) rows = rows.filter(inYear(Y)).filter((e) => !carried(e));
  else if (period) {
    for (const e of rows) if (from && e.date < from) run = r2(run + signed(e));
    rows = rows.filter((e) => (!from || e.date >= from) && (!to || e.date <= to));
  }
  const label = B > 0 ? 'יתרה לתשלום' : B < 0 ? 'יתרת זכות' : 'אין חוב';
  // The fund beside each line, once any line of the printout has one.
  const byFund = rows.some((e) => e.fund);
  const heads = ['תאריך', 'פירוט', 'חיוב', 'תשלום'];
  if (byFund) heads.splice(2, 0, 'קרן');
  if (others.length) heads.splice(1, 0, 'של');
  const lead = 2 + (others.length ? 1 : 0) + (byFund ? 1 : 0); // the columns before the amounts
  if (!Y) heads.push('יתרה');
  function fundCell(f) {
    return byFund ? '<td>' + esc(fundName(d, f)) + '</td>' : '';
  }
  const perFund = new Map();
  let plus = 0;
  let minus = 0;
  const body = rows.map((e) => {
    const v = signed(e);
    run = r2(run + v);
    if (v > 0) plus = r2(plus + v);
    if (v < 0) minus = r2(minus - v);
    if (byFund) {
      const k = fundName(d, e.fund);
      const f = perFund.get(k) || { plus: 0, minus: 0 };
      if (v > 0) f.plus = r2(f.plus + v);
      if (v < 0) f.minus = r2(f.minus - v);
      perFund.set(k, f);
    }
    let what = KINDS[e.kind][1];
    if (e.note) what += SEP + e.note;
    if (e.kind === 'pay' && e.method && own(METHODS, e.method)) what += SEP + METHODS[e.method];
    return (
      '<tr><td>' +
      dWith(d, e.date) +
      '</td><td>' +
      (others.length ? esc(whose.get(e) || c.name) + '</td><td>' : '') +
      esc(what) +
      '</td>' +
      fundCell(e.fund) +
      '<td class="n">' +
      (v > 0 ? money(v) : '') +
      '</td>' +
      '<td class="n p">' +
      (v < 0 ? money(-v) : '') +
      '</td>' +
      (Y ? '' : '<td class="n">' + money(run) + '</td>') +
      '</tr>'
    );
  });
  if (period && from) {
    const opening = r2(run - rows.reduce((s, e) => s + signed(e), 0));
    body.unshift(
      '<tr><td>' +
        dWith(d, from) +
        (others.length ? '</td><td>' : '') +
        '</td><td>יתרת פתיחה</td>' +
        (byFund ? '<td></td>' : '') +
        '<td class="n"></td><td class="n p"></td>' +
        '<td class="n">' +
        money(opening) +
        '</td></tr>',
    );
  }
  // A year's summary adds up each fund's lines too, when they are of more than one.
  const fundRows =
    Y && perFund.size > 1
      ? [...perFund]
          .map(
            ([k, f]) =>
              '<tr><td colspan="' +
              lead +
              '">' +
              esc(k) +
              '</td><td class="n">' +
              money(f.plus) +
              '</td><td class="n p">' +
              money(f.minus) +
              '</td></tr>',
          )
          .join('')
      : '';
  const foot = Y
    ? '<tfoot>' +
      fundRows +
      '<tr><td colspan="' +
      lead +
      '">סה\u05F4כ ' +
      esc(yearName(Y)) +
      '</td><td class="n">' +
      money(plus) +
      '</td><td class="n p">' +
      money(minus) +
      '</td></tr></tfoot>'
    : '';
  const sub = Y ? 'סיכום שנת ' + yearName(Y) : period ? 'דף חשבון ' + span(from, to) : '';
  return (
    head(d, sub) +
    '<div class="to"><div><b>' +
    (Y ? 'סיכום שנתי' : 'דף חשבון') +
    (others.length ? ' משפחתי' : '') +
    SEP +
    esc(c.name) +
    '</b>' +
    '<span>' +
    contact([tel(c.phone), c.addr, c.seat ? 'מקום ' + c.seat : '']) +
    '</span>' +
    (others.length
      ? '<span>כולל את ' + esc(others.map((o) => o.name).join(', ')) + '</span>'
      : '') +
    '</div>' +
    '<div class="bal' +
    (B <= 0 ? ' ok' : '') +
    '"><span>' +
    label +
    '</span><b>' +
    money(Math.abs(B)) +
    '</b></div></div>' +
    '<table><thead><tr>' +
    cells('th', heads) +
    '</tr></thead><tbody>' +
    body.join('') +
    '</tbody>' +
    foot +
    '</table>'
  );
}

function roster(d) {
  const list = d.members.filter((c) => !c.arch).sort((a, b) => byName(a.name, b.name));
  const rows = list.map(
    (c) =>
      '<tr><td>' +
      esc(c.name) +
      '</td>' +
      PHONE +
      esc(c.phone) +
      '</td><td>' +
      esc(c.addr) +
      '</td><td>' +
      esc(c.seat) +
      '</td><td>' +
      esc(own(TRIBES, c.tribe) ? TRIBES[c.tribe] : '') +
      '</td></tr>',
  );
  return (
    head(d, 'רשימת מתפללים') +
    '<table><thead><tr>' +
    cells('th', ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי']) +
    '</tr></thead><tbody>' +
    rows.join('') +
    '</tbody></table>'
  );
}

function debts(d, figs) {
  const list = d.members.filter((c) => figs[c.id].bal > 0.004);
  // Stable: equal balances keep their document order.
  list.sort((a, b) => figs[b.id].bal - figs[a.id].bal);
  let sum = 0;
  const rows = list.map((c) => {
    const f = figs[c.id];
    sum = r2(sum + f.bal);
    return (
      '<tr><td>' +
      esc(c.name) +
      '</td>' +
      PHONE +
      esc(c.phone) +
      '</td><td>' +
      esc(c.seat) +
      '</td><td>' +
      dShow(f.lastPay) +
      '</td><td class="n">' +
      money(f.bal) +
      '</td></tr>'
    );
  });
  return (
    head(d, 'יתרות לתשלום') +
    '<table><thead><tr>' +
    cells('th', ['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה']) +
    '</tr></thead><tbody>' +
    rows.join('') +
    '</tbody><tfoot><tr><td colspan="4">סה\u05F4כ ' +
    list.length +
    ' מתפללים</td><td class="n">' +
    money(sum) +
    '</td></tr></tfoot></table>'
  );
}

// The year's totals per congregant, as the board reads them: the balance carried in, the year's
// pledges, dues, other charges (corrections with them, by their sign) and payments, and the
// balance carried out. Everyone with an entry up to the year's end is listed.
// A balance carried in by an earlier closing (closeYear) is the year's opening balance.
function yearClose(d, Y) {
  const { from, to } = yearSpan(Y);
  const rows = new Map();
  for (const e of d.entries) {
    if (!(e.date < to)) continue;
    let r = rows.get(e.member);
    if (!r) rows.set(e.member, (r = { open: 0, ned: 0, dues: 0, other: 0, paid: 0 }));
    if (e.date < from || (e.date === from && carried(e))) r.open = r2(r.open + signed(e));
    else if (e.kind === 'pay') r.paid = r2(r.paid + e.amt);
    else if (e.kind === 'neder') r.ned = r2(r.ned + e.amt);
    else if (e.kind === 'dues') r.dues = r2(r.dues + e.amt);
    else r.other = r2(r.other + e.amt);
  }
  const list = d.members.filter((c) => rows.has(c.id)).sort((a, b) => byName(a.name, b.name));
  const sum = { open: 0, ned: 0, dues: 0, other: 0, paid: 0, close: 0 };
  const keys = ['open', 'ned', 'dues', 'other', 'paid', 'close'];
  const body = list.map((c) => {
    const r = rows.get(c.id);
    r.close = r2(r.open + r.ned + r.dues + r.other - r.paid);
    for (const k of keys) sum[k] = r2(sum[k] + r[k]);
    return (
      '<tr><td>' +
      esc(c.name) +
      (c.arch ? ' (ארכיון)' : '') +
      '</td>' +
      keys
        .map((k) => '<td class="n' + (k === 'paid' ? ' p' : '') + '">' + money(r[k]) + '</td>')
        .join('') +
      '</tr>'
    );
  });
  return (
    head(d, 'סגירת שנת ' + yearName(Y)) +
    '<table><thead><tr>' +
    cells('th', [
      'שם',
      'יתרת פתיחה',
      'נדרים ועליות',
      'דמי חבר',
      'חיובים אחרים ותיקונים',
      'תשלומים',
      'יתרת סגירה',
    ]) +
    '</tr></thead><tbody>' +
    body.join('') +
    '</tbody><tfoot><tr><td>סה\u05F4כ ' +
    list.length +
    ' מתפללים</td>' +
    keys
      .map((k) => '<td class="n' + (k === 'paid' ? ' p' : '') + '">' + money(sum[k]) + '</td>')
      .join('') +
    '</tr></tfoot></table>'
  );
}

// Every congregant of the job's ledger on pages of their own, in the order of the names: the
// window sends the ones chosen, with their entries.
// With households H, one per household: an account another's statement takes in has none.
function statementList(d, H) {
  const list = H ? d.members.filter((c) => !H.inOf.has(c.id)) : d.members.slice();
  return list.sort((a, b) => byName(a.name, b.name));
}

// A household's accounts kept apart, as congregants: those its statement takes in.
function takenIn(d, H, c) {
  const ids = H ? H.heads.get(c.id) : null;
  return ids ? ids.map((id) => byId(d.members, id)).filter(Boolean) : [];
}

function statements(d, figs, Y, H) {
  return statementList(d, H)
    .map(
      (c, i) =>
        '<section class="s' +
        i +
        '"' +
        (i ? ' style="break-before:page"' : '') +
        '>' +
        statement(d, figs, c, Y, '', '', takenIn(d, H, c)) +
        '</section>',
    )
    .join('');
}

// The week's yahrzeits for the board: from the day given (today when none), through the week
// that the next Sabbath announces.
function yzSheet(d, from) {
  const w = yzWeek(d, okDate(from) ? from : today());
  const rows = w.rows.map(
    (x) =>
      '<tr><td>' +
      hDate(x.date) +
      '</td><td>' +
      WEEKDAYS[weekday(dayNo(x.date))] +
      ' ' +
      dShow(x.date) +
      '</td><td>' +
      esc(yzName(x.r)) +
      '</td><td>' +
      esc((x.c && inMemory(x.c, x.r)) || x.r.rel) +
      '</td><td>' +
      esc(x.c ? x.c.name : '') +
      '</td>' +
      PHONE +
      esc(x.c ? x.c.phone : '') +
      '</td></tr>',
  );
  if (!rows.length) rows.push('<tr><td colspan="6">אין אזכרות בימים האלה.</td></tr>');
  return (
    head(d, 'אזכרות השבוע · ' + dShow(w.from) + '–' + dShow(w.to)) +
    '<table><thead><tr>' +
    cells('th', ['תאריך עברי', 'תאריך', 'לעילוי נשמת', 'קרבה', 'מתפלל', 'טלפון']) +
    '</tr></thead><tbody>' +
    rows.join('') +
    '</tbody></table>'
  );
}

// The coming days' family dates, for the board or the gabbai: from the day given for `days` days.
function comingSheet(d, from, days) {
  const k = okDate(from) ? from : today();
  const n = int(days, 1, 120, d.settings.ahead || 14);
  const rows = coming(d, k, n).map(
    (x) =>
      '<tr><td>' +
      hDate(x.date) +
      '</td><td>' +
      WEEKDAYS[weekday(dayNo(x.date))] +
      ' ' +
      dShow(x.date) +
      '</td><td>' +
      esc(x.who) +
      '</td><td>' +
      esc(x.what) +
      '</td><td>' +
      esc(x.c ? x.c.name : '') +
      '</td>' +
      PHONE +
      esc(x.c ? x.c.phone : '') +
      '</td></tr>',
  );
  if (!rows.length)
    rows.push('<tr><td colspan="6">אין ימי הולדת, בר מצווה או אזכרות בימים האלה.</td></tr>');
  return (
    head(d, 'ימי הולדת, בר מצווה ואזכרות · ' + dShow(k) + '–' + dShow(addDays(k, n - 1))) +
    '<table><thead><tr>' +
    cells('th', ['תאריך עברי', 'תאריך', 'שם', 'מה', 'מתפלל', 'טלפון']) +
    '</tr></thead><tbody>' +
    rows.join('') +
    '</tbody></table>'
  );
}

// Who has not been called up in the weeks before the coming Sabbath, of one tribe or all.
function calledSheet(d, from, weeks, tribe) {
  const k = okDate(from) ? from : today();
  const w = int(weeks, 1, 520, 4);
  const t = own(TRIBES, tribe) ? tribe : '';
  const rows = notCalled(d, k, w, t).map(
    (x) =>
      '<tr><td>' +
      esc(x.c.name) +
      '</td><td>' +
      esc(TRIBES[x.c.tribe] || '') +
      '</td><td>' +
      (x.last ? dShow(x.last) : 'אף פעם') +
      '</td><td>' +
      esc(x.why.join(SEP)) +
      '</td></tr>',
  );
  if (!rows.length) rows.push('<tr><td colspan="4">כולם עלו לתורה בשבועות האלה.</td></tr>');
  return (
    head(
      d,
      'לא עלו לתורה ' +
        (w === 1 ? 'בשבוע האחרון' : w + ' שבועות') +
        (t ? SEP + TRIBES[t] : '') +
        SEP +
        'לשבת ' +
        dShow(weekSat(k)),
    ) +
    '<table><thead><tr>' +
    cells('th', ['מתפלל', 'כהן/לוי', 'עלה לאחרונה', 'השבוע']) +
    '</tr></thead><tbody>' +
    rows.join('') +
    '</tbody></table>'
  );
}

function weekSat(k) {
  const n = dayNo(k);
  return dayKey(n + ((6 - weekday(n) + 7) % 7));
}

// The seats by section: each seat, who holds it, its price; a free seat says so.
function seatSheet(d) {
  const body = seatPlan(d).map(
    (g) =>
      '<tr><td colspan="4" style="background:#f5f7fb;font-weight:700">' +
      esc(g.section || 'ללא אזור') +
      SEP +
      g.taken +
      ' תפוסים' +
      SEP +
      g.free +
      ' פנויים</td></tr>' +
      g.rows
        .map(
          ({ s, c }) =>
            '<tr><td>' +
            esc(s.label) +
            '</td><td>' +
            (c ? esc(c.name) + (c.arch ? ' (ארכיון)' : '') : '<i>פנוי</i>') +
            '</td>' +
            PHONE +
            esc(c ? c.phone : '') +
            '</td><td class="n">' +
            (s.price ? money(s.price) : '') +
            '</td></tr>',
        )
        .join(''),
  );
  if (!body.length) body.push('<tr><td colspan="4">אין מקומות ברשימה.</td></tr>');
  return (
    head(d, 'רשימת מקומות') +
    '<table><thead><tr>' +
    cells('th', ['מקום', 'מחזיק', 'טלפון', 'מחיר לשנה']) +
    '</tr></thead><tbody>' +
    body.join('') +
    '</tbody></table>'
  );
}

// Each fund's pledges, payments and open balance over a period.
function fundSheet(d, from, to) {
  const rows = fundSums(d, from, to);
  const sum = { open: 0, ned: 0, paid: 0, bal: 0 };
  const keys = from ? ['open', 'ned', 'paid', 'bal'] : ['ned', 'paid', 'bal'];
  function line(name, r, tag) {
    return (
      '<' +
      tag +
      '><td>' +
      esc(name) +
      '</td>' +
      keys
        .map((k) => '<td class="n' + (k === 'paid' ? ' p' : '') + '">' + money(r[k]) + '</td>')
        .join('') +
      '</' +
      tag +
      '>'
    );
  }
  const body = rows.map((r) => {
    for (const k of keys) sum[k] = r2(sum[k] + r[k]);
    return line(r.name, r, 'tr');
  });
  const heads = ['קרן']
    .concat(from ? ['יתרת פתיחה'] : [])
    .concat(['נדרים וחיובים', 'תשלומים', 'יתרה פתוחה']);
  return (
    head(d, 'קרנות' + (from || to ? SEP + span(from, to) : '')) +
    '<table><thead><tr>' +
    cells('th', heads) +
    '</tr></thead><tbody>' +
    body.join('') +
    '</tbody><tfoot>' +
    line('סה\u05F4כ', sum, 'tr') +
    '</tfoot></table>'
  );
}

export function kitParts(job) {
  job = job || {};
  const d = normalize(job.data);
  const none = { title: '', css: CSS, body: '' };
  const credit = '<div class="cr">' + esc(CREDIT) + '</div>';
  if (filled(job.don)) {
    const e = byId(d.entries, job.don);
    if (!e || !e.drec) return none;
    return {
      title: (e.cancels ? 'ביטול קבלה על תרומה ' : 'קבלה על תרומה ') + recText(e.drec),
      css: CSS,
      body: donReceipt(d, e, job.mailed === true) + credit,
    };
  }
  if (job.kind === 'donations') {
    const Y = /^\d{4}$/.test(job.year) ? job.year : '';
    if (!Y) return none;
    if (filled(job.member)) {
      const c = byId(d.members, job.member);
      if (!c) return none;
      return {
        title: 'סיכום תרומות ' + Y + ' ' + c.name,
        css: statementCss(c.name),
        body: donSummary(d, c, Y) + credit,
      };
    }
    const list = donorsOf(d, Y);
    return {
      title: 'סיכומי תרומות ' + Y,
      css: statementsCss(list),
      body:
        list
          .map(
            (c, i) =>
              '<section class="s' +
              i +
              '"' +
              (i ? ' style="break-before:page"' : '') +
              '>' +
              donSummary(d, c, Y) +
              '</section>',
          )
          .join('') + credit,
    };
  }
  const figs = info(d);
  if (filled(job.rec)) {
    const e = byId(d.entries, job.rec);
    if (!e) return none;
    return { title: 'אישור תשלום ' + recText(e.rec), css: CSS, body: receipt(d, e) + credit };
  }
  const Y = filled(job.year) ? text(job.year) : '';
  if (filled(job.member)) {
    const c = byId(d.members, job.member);
    if (!c) return none;
    const from = okDate(job.from) ? job.from : '';
    const to = okDate(job.to) ? job.to : '';
    const others = job.house ? takenIn(d, households(d), c) : [];
    return {
      title: Y
        ? 'סיכום ' + yearName(Y) + ' ' + c.name
        : 'דף חשבון ' + c.name + (from || to ? ' ' + span(from, to) : ''),
      css: statementCss(c.name),
      body: statement(d, figs, c, Y, from, to, others) + credit,
    };
  }
  if (job.kind === 'list') return { title: 'רשימת מתפללים', css: CSS, body: roster(d) + credit };
  if (job.kind === 'close' && Y)
    return { title: 'סגירת שנת ' + yearName(Y), css: CSS, body: yearClose(d, Y) + credit };
  if (job.kind === 'statements') {
    const H = job.house ? households(d) : null;
    return {
      title: Y ? 'סיכומי שנת ' + Y : 'דפי חשבון',
      css: statementsCss(statementList(d, H)),
      body: statements(d, figs, Y, H) + credit,
    };
  }
  if (job.kind === 'seats') return { title: 'רשימת מקומות', css: CSS, body: seatSheet(d) + credit };
  if (job.kind === 'funds') {
    const from = okDate(job.from) ? job.from : '';
    const to = okDate(job.to) ? job.to : '';
    return {
      title: 'קרנות' + (from || to ? ' ' + span(from, to) : ''),
      css: CSS,
      body: fundSheet(d, from, to) + credit,
    };
  }
  if (job.kind === 'yz')
    return { title: 'אזכרות השבוע', css: CSS, body: yzSheet(d, job.from) + credit };
  if (job.kind === 'coming')
    return {
      title: 'ימי הולדת ואזכרות',
      css: CSS,
      body: comingSheet(d, job.from, job.days) + credit,
    };
  if (job.kind === 'called')
    return {
      title: 'לא עלו לתורה',
      css: CSS,
      body: calledSheet(d, job.from, job.weeks, job.tribe) + credit,
    };
  return { title: 'יתרות לתשלום', css: CSS, body: debts(d, figs) + credit };
}

export function unpack(job) {
  return job;
}
