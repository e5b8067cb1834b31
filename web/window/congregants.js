// Congregants tab: the list, the card, the quick entry, the details and the entry editor.

import { on } from './events.js';
import { D, FIGS } from './state.js';
import {
  $,
  AMT_TIP,
  C,
  DATE_TIP,
  NAME_CMP,
  amtField,
  cls,
  counted,
  curMember,
  dateFields,
  draw,
  drawHtml,
  drawParts,
  duesField,
  entryRoom,
  err,
  esc,
  fieldWhy,
  money,
  patch,
  pdf,
  prn,
  putEntry,
  putMember,
  roomFor,
  rval,
  setR,
  tab,
} from './shell.js';
import { onDraft, save, setDraft } from './saving.js';
import { saidAdded } from './yearclose.js';
import { hSummaryYear, hdCell } from './hebrew.js';
import { drawYz } from './yahrzeit.js';
import { nextRec, recSlot, showHistory, syncOn } from './sync.js';
import { openMail } from './mail.js';
import { drawHonours, drawHouse } from './house.js';
import { openPeriod, sendReminder, summaryChoice } from './periods.js';
import { fundOptions, openSplit } from './funds.js';
import { seatLine } from './seats.js';
import {
  donAsk,
  donorField,
  donorHtml,
  edCancel,
  edChkShow,
  edDon,
  edDonFields,
  openDonorYear,
  quickDonFields,
  quickDonHtml,
  quickDonPut,
  quickDonReset,
  quickDonShow,
  quickDonTyped,
} from './donations.js';

let ED = ''; // the entry open in the editor
let edOf = null; // its record as opened, and where it stood: found there, no walk of the entries
let edAt = -1;
const SEAT_CMP = new Intl.Collator('he', { numeric: true }).compare;
const NO_SEAT = 'תתת'; // compares after every seat in use
const NO_FIGS = { bal: 0, year: 0, yearPaid: 0, lastPay: '' };
const NO_AMOUNT = 'כותבים סכום.';
// A minus is taken only by a correction: every other kind says by itself which way it goes.
const NO_MINUS =
  'סכום בלי מינוס: תשלום כבר מוריד מהיתרה. להקטנת חוב בלי תשלום בוחרים "תיקון" ומינוס.';
const MIDDOT = ' · ';
const QUICK_KINDS = ['neder', 'pay', 'dues', 'charge', 'adj'];
// Detail fields: the member field each one writes and its length limit.
const DETAILS = {
  detailName: ['name', 60],
  detailPhone: ['phone', 30],
  detailAddress: ['addr', 120],
  detailSeat: ['seat', 20],
  detailTribe: ['tribe', 0],
  detailDues: ['dues', 0],
  detailNote: ['note', 1000],
};

function mFigs(id) {
  return FIGS.info[id] || NO_FIGS;
}

function optList(table, label, chosen) {
  return Object.keys(table)
    .map((k) => {
      return (
        '<option value="' +
        k +
        '"' +
        (k === chosen ? ' selected' : '') +
        '>' +
        esc(label(k)) +
        '</option>'
      );
    })
    .join('');
}

function kindLabel(k) {
  return C.KINDS[k][0] + ' ' + C.KINDS[k][1];
}

function methodLabel(k) {
  return C.METHODS[k];
}

export function edLists() {
  $('entryKind').innerHTML = optList(C.KINDS, kindLabel);
  $('entryMethod').innerHTML = '<option value="">—</option>' + optList(C.METHODS, methodLabel);
}

// The list

// Sorting thousands of names with the collator takes longer than a keystroke may, and the
// order depends only on the texts: it is kept until one of them changes. Their texts are
// compared only when a congregant changed.
const orderOf = {
  name: { changed: C.changes(), key: null, idx: null },
  seat: { changed: C.changes(), key: null, idx: null },
};

function textOrder(by) {
  const ms = D.members;
  const o = orderOf[by];
  // Names sort by surname, which the ledger's name order says where to find.
  const order = by === 'name' ? D.settings.nameOrder : '';
  if (!o.changed(ms) && o.order === order) return o.idx;
  o.order = order;
  const vals = new Array(ms.length);
  for (let i = 0; i < ms.length; i++)
    vals[i] = by === 'seat' ? ms[i].seat || NO_SEAT : C.surnameFirst(ms[i].name, order);
  const key = vals.join('\u0000') + '\u0000' + ms.length;
  if (o.key !== key) {
    const cmp = by === 'seat' ? SEAT_CMP : NAME_CMP;
    const idx = vals.map((v, j) => {
      return j;
    });
    idx.sort((a, b) => {
      return cmp(vals[a], vals[b]) || a - b;
    });
    o.key = key;
    o.idx = idx;
  }
  return o.idx;
}

// A name is found in either order of its words ("אברהם כהן" finds "כהן, אברהם"), and a seat by
// its beginning ("7" finds "7א").
function finder(q) {
  const words = C.nameWords(q);
  return function (c) {
    if (c.name.indexOf(q) >= 0 || (c.seat && c.seat.indexOf(q) === 0)) return true;
    if (words.length < 2) return false;
    for (let i = 0; i < words.length; i++) if (c.name.indexOf(words[i]) < 0) return false;
    return true;
  };
}

function listMembers() {
  const q = $('memberSearch').value.trim();
  const found = finder(q);
  const dg = q.replace(/\D/g, '');
  const fl = rval('fl');
  const by = $('sort').value;
  const ms = D.members;
  function keep(c) {
    if (fl === 'arch' ? !c.arch : c.arch) return false;
    if (fl === 'owe' && !(mFigs(c.id).bal > 0.004)) return false;
    if (!q || found(c)) return true;
    return dg.length >= 3 && c.phone.replace(/\D/g, '').indexOf(dg) >= 0;
  }
  let out = [];
  if (by === 'name' || by === 'seat') {
    const idx = textOrder(by);
    for (let i = 0; i < idx.length; i++) if (keep(ms[idx[i]])) out.push(ms[idx[i]]);
    return out;
  }
  out = ms.filter(keep);
  const f = by === 'year' ? 'year' : 'bal';
  // Stable: equal figures keep the document's order.
  return out.sort((a, b) => {
    return mFigs(b.id)[f] - mFigs(a.id)[f];
  });
}

// Money texts repeat a lot in a long list, and formatting is the dear part of an item.
const moneyOf = new Map();
function moneyText(n) {
  let s = moneyOf.get(n);
  if (s === undefined) {
    if (moneyOf.size > 50000) moneyOf.clear();
    moneyOf.set(n, (s = money(n)));
  }
  return s;
}

// The list is one tab stop: the open congregant's item, else the first, takes the Tab; the
// arrow keys move along it.
let listStop = '';

function listItem(c, i, year) {
  const f = mFigs(c.id);
  const line = [];
  if (c.seat) line.push('מקום ' + esc(c.seat));
  if (c.tribe && C.TRIBES[c.tribe]) line.push(C.TRIBES[c.tribe]);
  if (c.phone) line.push('<bdi dir="ltr">' + esc(c.phone) + '</bdi>');
  return (
    '<button type="button" class="ci' +
    (c.id === D.cur ? ' on' : '') +
    '" data-c="' +
    esc(c.id) +
    '" data-i="' +
    i +
    '" tabindex="' +
    (c.id === listStop ? '0' : '-1') +
    '"><b>' +
    esc(c.name) +
    '</b><span class="m ' +
    cls(f.bal) +
    '">' +
    moneyText(f.bal) +
    '</span><small>' +
    line.join(MIDDOT) +
    '</small>' +
    (year ? '<small class="y">השנה ' + moneyText(f.year) + '</small>' : '') +
    '</button>'
  );
}

// Thousands of buttons cost the browser far more than a keystroke may take, so the list holds
// only the items in sight and a margin around them, in a spacer as tall as the whole list;
// items have one fixed height for that.
const ITEM_PX = 62;
const MARGIN_ITEMS = 40;
let listRows = [];
let winFrom = 0;
let winTo = 0;

// What the list and the card take from the layout, read before anything is written: each read
// after a write has the browser lay the page out once more, on the largest ledger a quarter of
// a redraw each time.
// The list and the card keep their place through a draw: where they were is taken before the key
// figures above them are drawn again.
let drawAt = null;
on('drawing', (t) => {
  drawAt = t === 'm' ? place() : null;
});
on('drawn', (t) => {
  if (t !== 'm') return;
  drawList(drawAt);
  drawMain(drawAt);
});

function place() {
  const list = $('list');
  const ents = $('main').querySelector('.ents');
  return {
    top: list.scrollTop,
    h: list.clientHeight || 600,
    entsTop: ents ? ents.scrollTop : 0,
    entsH: ents ? ents.clientHeight : Math.max(180, innerHeight - 600),
  };
}

function drawList(at) {
  listRows = listMembers();
  $('memberCount').textContent = counted(listRows.length, 'מתפלל אחד', 'מתפללים');
  paintList(true, at);
}

function paintList(force, at) {
  const box = $('list');
  const n = listRows.length;
  if (!n) {
    box.innerHTML =
      '<p class="empty">' + (rval('fl') === 'owe' ? '🎉 אין יתרות לתשלום' : 'אין מתפללים') + '</p>';
    winFrom = winTo = 0;
    return;
  }
  const h = at.h;
  const top = Math.max(0, Math.min(at.top, n * ITEM_PX - h));
  const first = Math.floor(top / ITEM_PX);
  const last = Math.min(n, Math.ceil((top + h) / ITEM_PX));
  if (!force && first >= winFrom && last <= winTo) return;
  const from = Math.max(0, first - MARGIN_ITEMS);
  const to = Math.min(n, last + MARGIN_ITEMS);
  const year = $('sort').value === 'year';
  const items = [];
  listStop = stopOf(listRows);
  for (let i = from; i < to; i++) items.push(listItem(listRows[i], i, year));
  const was = document.activeElement;
  const back = was && box.contains(was) ? was.getAttribute('data-c') : null;
  // The items that did not change stay the elements they are.
  let lw = box.firstElementChild;
  if (!lw || box.children.length !== 1 || !lw.classList.contains('lw')) {
    box.innerHTML = '<div class="lw"></div>';
    lw = box.firstElementChild;
  }
  const style = 'height:' + n * ITEM_PX + 'px;padding-top:' + from * ITEM_PX + 'px';
  if (lw.getAttribute('style') !== style) lw.setAttribute('style', style);
  drawParts(lw, items);
  winFrom = from;
  winTo = to;
  ensureStop(box);
  if (back !== null) {
    const again = box.querySelector('[data-c="' + CSS.escape(back) + '"]');
    if (again) again.focus();
  }
}

function stopOf(rows) {
  for (let i = 0; i < rows.length; i++) if (rows[i].id === listStop) return listStop;
  const cur = D.cur && C.byId(rows, D.cur);
  return cur ? cur.id : rows[0].id;
}

// The item that holds the tab stop is not always drawn: Tab into the list finds the first drawn.
function ensureStop(box) {
  if (!box.querySelector('.ci[tabindex="0"]')) {
    const any = box.querySelector('.ci');
    if (any) any.tabIndex = 0;
  }
}

function moveStop(el) {
  const box = $('list');
  box.querySelectorAll('.ci[tabindex="0"]').forEach((b) => {
    b.tabIndex = -1;
  });
  el.tabIndex = 0;
  listStop = el.getAttribute('data-c');
}

// Arrow keys walk the list, also past the items drawn so far.
function listKey(e) {
  const at = e.target.closest ? e.target.closest('.ci') : null;
  const step = e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : 0;
  if (!step && e.key !== 'Home' && e.key !== 'End') return;
  if (!listRows.length) return;
  let i = at ? +at.getAttribute('data-i') + step : 0;
  if (e.key === 'Home') i = 0;
  if (e.key === 'End') i = listRows.length - 1;
  if (i < 0 || i >= listRows.length) return;
  e.preventDefault();
  const box = $('list');
  const y = i * ITEM_PX;
  if (y < box.scrollTop) box.scrollTop = y;
  else if (y + ITEM_PX > box.scrollTop + box.clientHeight)
    box.scrollTop = y + ITEM_PX - box.clientHeight;
  paintList(false, place());
  const el = box.querySelector('[data-i="' + i + '"]');
  if (el) {
    moveStop(el);
    el.focus();
  }
}

function openMember(id) {
  D.cur = id;
  save();
  draw();
}

// The card

function entryRow(e, run) {
  const k = C.KINDS[e.kind] || C.KINDS.neder;
  const v = C.signed(e);
  // A correction is neither a charge nor a payment: it stands, signed, in the charges' column.
  const adj = e.kind === 'adj';
  let what = k[0] + ' ' + esc(e.note || k[1]);
  if (adj && e.note) what = k[0] + ' ' + k[1] + ': ' + esc(e.note);
  if (e.kind === 'pay' && e.method && C.METHODS[e.method]) what += MIDDOT + C.METHODS[e.method];
  if (e.fund) what += MIDDOT + esc(C.fundName(D, e.fund));
  if (e.rec) what += ' <small>(אישור ' + C.recText(e.rec) + ')</small>';
  if (e.drec)
    what +=
      ' <small>(' +
      (e.cancels ? 'ביטול קבלה ' + C.recText(e.cancels) + ' בקבלה ' : '🎗️ קבלה ') +
      C.recText(e.drec) +
      ')</small>';
  return (
    '<tr><td class="dt">' +
    hdCell(e.date) +
    '</td><td' +
    (e.note.length > 40 ? ' title="' + esc(e.note) + '"' : '') +
    '>' +
    what +
    '</td><td class="n' +
    (adj ? ' adj' : '') +
    '">' +
    (v > 0 || adj ? moneyText(v) : '') +
    '</td><td class="n ok">' +
    (v < 0 && !adj ? moneyText(-v) : '') +
    '</td><td class="n">' +
    moneyText(run) +
    '</td><td><button type="button" class="x ib" data-t="' +
    esc(e.id) +
    '" title="עריכה" aria-label="עריכה">✏️</button></td></tr>'
  );
}

function cgField(id, label, control) {
  return '<div class="field"><label for="' + id + '">' + label + '</label>' + control + '</div>';
}

function cgText(id, value, max, more) {
  return (
    '<input type="text" id="' +
    id +
    '" maxlength="' +
    max +
    '" value="' +
    esc(value) +
    '"' +
    (more || '') +
    '>'
  );
}

// A long account would cost the browser more than a redraw may take: like the list, the table
// holds only the rows in sight and a margin, between two spacers, on rows of one height.
const ROW_PX = 38;
const MARGIN_ROWS = 30;
let entList = []; // the open card's entries, newest first
let entRun = []; // the balance after each
let entFrom = 0;
let entTo = 0;

// The rows in sight from top in a box h high, with their margin and spacers, into the table.
function drawEnts(tbody, top, h) {
  const n = entList.length;
  const from = Math.max(0, Math.floor(top / ROW_PX) - MARGIN_ROWS);
  const to = Math.min(n, Math.ceil((top + h) / ROW_PX) + MARGIN_ROWS);
  const rows = [];
  if (from)
    rows.push('<tr class="sp" aria-hidden="true" style="height:' + from * ROW_PX + 'px"></tr>');
  for (let i = from; i < to; i++) rows.push(entryRow(entList[i], entRun[i]));
  if (to < n)
    rows.push('<tr class="sp" aria-hidden="true" style="height:' + (n - to) * ROW_PX + 'px"></tr>');
  entFrom = from;
  entTo = to;
  drawParts(tbody, rows);
}

function paintEnts() {
  const box = $('main').querySelector('.ents');
  if (!box || !entList.length) return;
  const first = Math.floor(box.scrollTop / ROW_PX);
  const last = Math.min(entList.length, Math.ceil((box.scrollTop + box.clientHeight) / ROW_PX));
  if (first >= entFrom && last <= entTo) return;
  drawEnts(box.querySelector('tbody'), box.scrollTop, box.clientHeight);
}

// The open card's entries, newest first, and the balance after each.
function account(c) {
  const es = FIGS.entriesOf(c.id);
  const n = es.length;
  let run = 0;
  entList = new Array(n);
  entRun = new Array(n);
  for (let i = 0; i < n; i++) {
    run = C.r2(run + C.signed(es[i]));
    entList[n - 1 - i] = es[i];
    entRun[n - 1 - i] = run;
  }
}

// The amount columns are as wide as the account's longest figure (eight digits and more do
// happen), in digit widths; the least keeps short accounts as they were.
function amtWidth() {
  let w = 0;
  for (let i = 0; i < entList.length; i++) {
    w = Math.max(w, moneyText(Math.abs(C.signed(entList[i]))).length, moneyText(entRun[i]).length);
  }
  return 'max(122px, calc(' + (w * 1.15).toFixed(1) + 'ch + 24px))';
}

function fitAmounts(box) {
  const ents = box.querySelector('.ents');
  const w = amtWidth();
  if (ents && ents.style.getPropertyValue('--aw') !== w) ents.style.setProperty('--aw', w);
}

function cardHead(c) {
  const f = mFigs(c.id);
  const b = f.bal;
  return (
    '<div><h2>' +
    esc(c.name) +
    (c.arch ? '<span class="tag">📦 בארכיון</span>' : '') +
    '</h2>' +
    '<p class="sm">השנה: חיובים ' +
    money(f.year) +
    ' · שילם ' +
    money(f.yearPaid) +
    (c.remind ? ' · תזכורת אחרונה ' + C.dShow(c.remind) : '') +
    '</p></div>' +
    '<div class="bb ' +
    cls(b) +
    '"><span>' +
    (b > 0.004 ? 'יתרה לתשלום' : b < -0.004 ? 'יתרת זכות' : 'אין חוב') +
    '</span><b class="m ' +
    cls(b) +
    '">' +
    money(Math.abs(b)) +
    '</b></div>'
  );
}

function cardActs(c) {
  const why = C.phone(c.phone).why || (!(mFigs(c.id).bal > 0.004) ? 'אין יתרה לתשלום' : '');
  return (
    '<button type="button" id="cardWhatsapp" class="btn"' +
    (why ? ' disabled title="' + why + '"' : '') +
    '>📱 תזכורת בוואטסאפ</button>' +
    '<button type="button" id="cardPrint" class="btn">🖨️ דף חשבון</button>' +
    '<button type="button" id="cardPdf" class="btn">📄 PDF</button>' +
    '<button type="button" id="cardMail" class="btn">✉️ בדוא״ל</button>' +
    '<button type="button" id="cardYear" class="btn" title="סיכום של כל שנה, או דף חשבון לתקופה">📅 סיכום ' +
    (D.settings.hy ? hSummaryYear().name : summaryChoice()) +
    '</button>' +
    // entList: his entries, as account(c) found them for this draw
    (entList.some((e) => e.drec)
      ? '<button type="button" id="cardDonations" class="btn">🎗️ סיכום תרומות</button>'
      : '')
  );
}

// The card, its table empty: drawMain fills it.
function cardHtml(c) {
  account(c);
  const quick = QUICK_KINDS.map((k) => {
    return '<option value="' + k + '">' + kindLabel(k) + '</option>';
  }).join('');
  return (
    '<div class="ch">' +
    cardHead(c) +
    '</div>' +
    '<form id="quickAdd" class="qa" autocomplete="off">' +
    cgField('quickKind', 'סוג', '<select id="quickKind">' + quick + '</select>') +
    cgField(
      'quickAmount',
      'סכום ₪',
      '<input type="text" id="quickAmount" inputmode="decimal" dir="ltr" title="' + AMT_TIP + '">',
    ) +
    cgField('quickNote', 'פירוט', '<input type="text" id="quickNote" maxlength="160">') +
    cgField('quickDate', 'תאריך', '<input type="date" id="quickDate" value="' + C.today() + '">') +
    '<div class="qBr"></div>' + // the fund, the way of paying and the button on a line of their own
    cgField('quickFund', 'קרן', '<select id="quickFund">' + fundOptions('') + '</select>') +
    '<div class="field" id="quickMethodField" style="visibility:hidden"><label for="quickMethod">אמצעי</label><select id="quickMethod">' +
    optList(C.METHODS, methodLabel) +
    '</select></div>' +
    quickDonHtml(c) +
    '<button type="button" id="quickSplit" class="btn" title="תשלום אחד שמתחלק בין כמה קרנות" style="visibility:hidden">✂️ בין קרנות</button>' +
    '<button type="submit" class="btn btn--gold">➕ רישום</button></form>' +
    '<div class="row acts">' +
    cardActs(c) +
    '</div>' +
    '<p id="cardMailLog" class="sm clog"></p>' + // mail.js
    '<div class="ents"><table><thead><tr><th>תאריך</th><th>פירוט</th><th class="n">חיוב</th><th class="n">תשלום</th><th class="n">יתרה</th>' +
    '<th></th></tr></thead><tbody></tbody></table></div>' +
    '<p class="empty" id="noEntries"' +
    (entList.length ? ' hidden' : '') +
    '>עוד אין רישומים.</p>' +
    '<div id="cardYahrzeit" class="yz"></div>' + // yahrzeit.js
    '<div id="cardHousehold"></div>' + // house.js
    '<div class="det">' +
    cgField('detailName', 'שם', cgText('detailName', c.name, 60)) +
    cgField(
      'detailPhone',
      'טלפון',
      cgText('detailPhone', c.phone, 30, ' dir="ltr" aria-describedby="detailPhoneNote"') +
        '<small id="detailPhoneNote" class="pn"></small>',
    ) +
    cgField('detailAddress', 'כתובת', cgText('detailAddress', c.addr, 120)) +
    cgField(
      'detailSeat',
      'מקום',
      cgText('detailSeat', c.seat, 20, ' aria-describedby="detailSeats"') +
        '<small id="detailSeats" class="cSeats">' +
        seatLine(c) +
        '</small>',
    ) +
    cgField(
      'detailTribe',
      'כהן/לוי',
      '<select id="detailTribe">' +
        optList(
          C.TRIBES,
          (k) => {
            return C.TRIBES[k] || '—';
          },
          c.tribe,
        ) +
        '</select>',
    ) +
    cgField(
      'detailDues',
      'דמי חבר ₪',
      '<input type="text" id="detailDues" inputmode="decimal" dir="ltr" autocomplete="off" placeholder="בלי" title="' +
        AMT_TIP +
        '" value="' +
        (c.dues ? c.dues : '') +
        '">',
    ) +
    '</div><div class="det2">' +
    cgField(
      'detailNote',
      'הערה',
      '<textarea id="detailNote" rows="2" maxlength="1000">' + esc(c.note) + '</textarea>',
    ) +
    '<div class="row"><button type="button" id="detailArchive" class="btn">' +
    (c.arch ? '↩ מהארכיון' : '📦 לארכיון') +
    '</button>' +
    (syncOn()
      ? '<button type="button" id="detailHistory" class="btn" title="היסטוריה: מה שונה, מתי ובאיזה מחשב" aria-label="היסטוריה">🕓</button>'
      : '') +
    '<button type="button" id="detailDelete" class="btn btn--bad" title="מחיקת המתפלל" aria-label="מחיקת המתפלל">🗑</button></div></div>' +
    donorHtml(c)
  );
}

function drawMain(at) {
  cgLater = false;
  const c = curMember();
  const box = $('main');
  const was = document.activeElement;
  const back =
    was && box.contains(was)
      ? was.id
        ? '#' + was.id
        : was.getAttribute('data-t')
          ? '[data-t="' + CSS.escape(was.getAttribute('data-t')) + '"]'
          : ''
      : '';
  // The same card keeps its place in the table; another starts at the newest entry, where a new
  // table stands anyway (and setting it would lay the page out at once).
  const top = c && c.id === cardShown ? at.entsTop : 0;
  if (c && c === cardOf) {
    // The same congregant with the same details: only his figures and entries can have changed,
    // and the form keeps what is being typed into it.
    // What did not change stays as it is drawn, for the browser to lay out and paint again.
    account(c);
    drawHtml(box.querySelector('.ch'), cardHead(c));
    drawHtml(box.querySelector('.acts'), cardActs(c));
    drawEnts(box.querySelector('.ents tbody'), top, at.entsH);
    drawHtml($('detailSeats'), seatLine(c)); // a seat's price or section changed
    fitAmounts(box);
    $('noEntries').hidden = entList.length > 0;
  } else if (c) {
    // The same congregant's card drawn anew keeps the quick entry being typed, and the field
    // being typed into stays the element it is; another's card is all new.
    const same = c.id === cardShown;
    const typed = same ? quickTyped() : null;
    if (same) patch(box, cardHtml(c));
    else box.innerHTML = cardHtml(c);
    drawEnts(box.querySelector('.ents tbody'), top, at.entsH);
    dateFields(box);
    fitAmounts(box);
    if (top) box.querySelector('.ents').scrollTop = top;
    if (typed) quickPut(typed);
    else setDraft('quick', null);
  } else {
    setDraft('quick', null);
    entList = entRun = [];
    box.innerHTML = '<p class="empty">👈 בוחרים מתפלל מהרשימה, או "➕ מתפלל" למעלה.</p>';
  }
  if (c) drawYz(c); // yahrzeit.js
  if (c) drawHouse(c); // house.js
  if (c) phoneNote(c);
  cardShown = c ? c.id : '';
  cardOf = c;
  // A control drawn anew gets the focus back.
  const el = back && !box.contains(was) && box.querySelector(back);
  if (el) el.focus();
}
let cardShown = '';
let cardOf = null; // the congregant's record the card was built from

// What the card says under the phone: that a 0 was put back (while the card stays open), that the
// number was not recognised, or that a landline has no WhatsApp.
let phoneAdded = ''; // the congregant whose phone got its 0 back
function phoneNote(c) {
  const el = $('detailPhoneNote');
  if (!el) return;
  if (phoneAdded !== c.id) phoneAdded = '';
  const p = C.phone(c.phone);
  const say = phoneAdded
    ? 'הוספנו 0 בתחילת המספר'
    : p.kind === 'odd'
      ? '⚠ לא זוהה, נשמר כפי שנכתב'
      : p.kind === 'land'
        ? p.why
        : '';
  el.textContent = say;
  el.className = 'pn' + (p.kind === 'odd' && !phoneAdded ? ' bad' : '');
  el.hidden = !say;
  const field = $('detailPhone');
  if (field) field.title = p.kind === 'odd' ? 'המספר לא זוהה כמספר טלפון. ' + p.why : '';
}

// Committing a detail redraws the card; under a pressed pointer that would swap the button
// being clicked for a new one and lose the click, so the redraw waits for the release.
let cgLater = false;
let cgPressed = false;
function drawSoon() {
  cgLater = true;
  if (!cgPressed) setTimeout(drawLater, 0);
}
function drawLater() {
  if (cgLater) draw();
}
document.addEventListener(
  'pointerdown',
  () => {
    cgPressed = true;
  },
  true,
);
['pointerup', 'pointercancel'].forEach((t) => {
  document.addEventListener(
    t,
    () => {
      cgPressed = false;
      if (cgLater) setTimeout(drawLater, 0);
    },
    true,
  );
});

// Another congregant (archived ones too) with the same name or seat: said, not refused, since
// two of a name do happen; the message says how to tell them apart.
function twinOf(c, k, v) {
  if (!v) return null;
  for (let i = 0; i < D.members.length; i++) {
    const m = D.members[i];
    if (m.id !== c.id && m[k] === v) return m;
  }
  return null;
}

function twinSay(c, k, v) {
  const t = twinOf(c, k, v);
  if (!t) return;
  Base.toast(
    k === 'seat'
      ? 'שימו לב: מקום ' + v + ' כבר רשום אצל ' + t.name + (t.arch ? ' (בארכיון)' : '') + '.'
      : 'שימו לב: כבר יש מתפלל בשם ' +
          v +
          (t.arch ? ' (בארכיון)' : '') +
          '. כדאי להבדיל ביניהם בשם, כי בגיליון הנדרים שם נרשם למי שנוסף ראשון.',
    null,
    true,
  );
}

function setDetail(el) {
  let c = curMember();
  const d = DETAILS[el.id];
  if (!c || !d) return;
  const k = d[0];
  let v = el.value;
  const f = {};
  if (k === 'name') {
    v = C.clean(v, 60);
    if (v) f.name = v;
  } else if (k === 'note') {
    f.note = C.cut(v, 1000);
  } else if (k === 'tribe') {
    if (Object.prototype.hasOwnProperty.call(C.TRIBES, v)) f.tribe = v;
  } else if (k === 'phone') {
    const p = C.phone(v);
    f.phone = p.text;
    if (p.added && p.text !== c.phone) phoneAdded = c.id;
    if (el.value !== p.text) el.value = p.text;
  } else if (k === 'seat') {
    // The text names his seats: those it names he takes (a free one of that label, or a new one),
    // the others go free.
    const had = c.seat;
    C.setSeats(D, c.id, C.clean(v, d[1]));
    c = curMember();
    if (c.seat !== had) twinSay(c, k, c.seat);
    save();
    drawSoon();
    return;
  } else if (k === 'dues') {
    const n = duesField(el, true);
    if (n === null) {
      Base.toast(el.title, null, true);
      return;
    }
    f.dues = n;
  } else {
    f[k] = C.clean(v, d[1]);
  }
  const was = c[k];
  c = putMember(c, f);
  if ((k === 'name' || k === 'seat') && c[k] !== was) twinSay(c, k, c[k]);
  save();
  drawSoon();
}

// The quick entry as typed: { member, kind, amt, note, date, method }, null without a card.
function quickTyped() {
  const c = curMember();
  if (!c || !$('quickAdd')) return null;
  return {
    member: c.id,
    kind: $('quickKind').value,
    amt: $('quickAmount').value,
    note: $('quickNote').value,
    date: $('quickDate').value,
    method: $('quickMethod').value,
    fund: $('quickFund').value,
    ...quickDonTyped(),
  };
}

// The field being typed into holds what it holds already: written again, its caret would move.
function quickPut(q) {
  function put(id, v) {
    if ($(id) !== document.activeElement) $(id).value = v;
  }
  if (QUICK_KINDS.indexOf(q.kind) >= 0) put('quickKind', q.kind);
  put('quickAmount', typeof q.amt === 'string' ? q.amt.slice(0, 40) : '');
  put('quickNote', typeof q.note === 'string' ? q.note.slice(0, 160) : '');
  if (C.okDate(q.date)) put('quickDate', q.date);
  if (C.METHODS[q.method]) put('quickMethod', q.method);
  if (
    typeof q.fund === 'string' &&
    $('quickFund').querySelector('option[value="' + CSS.escape(q.fund) + '"]')
  )
    put('quickFund', q.fund);
  payShown($('quickKind').value === 'pay');
  quickDonPut(q);
  if ($('quickAmount').value) amtField($('quickAmount'));
}

// A quick entry begun is kept in the draft (part "quick") until it is recorded or its card closes.
function quickKeep() {
  const q = quickTyped();
  setDraft('quick', q && (q.amt.trim() || q.note.trim()) ? q : null);
}

onDraft('quick', (q) => {
  const c = curMember();
  if (!q || !c || q.member !== c.id || !$('quickAdd')) {
    setDraft('quick', null);
    return null;
  }
  quickPut(q);
  quickKeep();
  return { text: 'רישום שהתחיל בכרטיס של ' + c.name };
});

// The way of paying, and the split between funds, are a payment's only.
function payShown(on) {
  $('quickMethodField').style.visibility = on ? 'visible' : 'hidden';
  $('quickSplit').style.visibility = on ? 'visible' : 'hidden';
  quickDonShow(on ? 'pay' : '', $('quickMethod').value);
}

function quickKind() {
  const k = $('quickKind').value;
  payShown(k === 'pay');
  const c = curMember();
  if (k === 'dues' && c && c.dues && !$('quickAmount').value.trim())
    $('quickAmount').value = String(c.dues);
}

let quickLast = 0; // when the quick entry last recorded

// A payment split between funds, from the quick entry's date, way of paying and note; its amount,
// if typed, stands first in the general fund's part.
function quickSplit() {
  const c = curMember();
  if (!c) return;
  if (!$('quickDate').value) {
    Base.toast('התאריך לא מובן. ' + DATE_TIP + '.', null, true);
    $('quickDate').focus();
    return;
  }
  const x = {
    member: c.id,
    date: $('quickDate').value,
    method: $('quickMethod').value,
    note: $('quickNote').value,
    amt: $('quickAmount').value.trim(),
  };
  openSplit(x, (es) => {
    // A donation split between funds: each fund's part has a receipt of its own.
    const gift = quickDonFields(true, x.method);
    if (gift.drec) {
      es = es.map((e, i) =>
        putEntry(e, i ? Object.assign({}, gift, C.giveReceipt(D, {}, recSlot())) : gift),
      );
      save();
      draw();
    }
    if (curMember() === c || (curMember() && curMember().id === c.id)) quickDone(c, 'pay', es);
  });
}

function quickAdd() {
  const c = curMember();
  if (!c) return;
  const got = amtField($('quickAmount'), true);
  // The second press of a double click finds the form emptied by the first: it does nothing,
  // and the first one's message, with its receipt button, stays.
  if (got.empty && !$('quickNote').value.trim() && Date.now() - quickLast < 1000) return;
  const k = $('quickKind').value;
  const why =
    got.why || (got.empty || !got.n ? NO_AMOUNT : got.n < 0 && k !== 'adj' ? NO_MINUS : '');
  if (why) {
    fieldWhy($('quickAmount'), why, true);
    Base.toast(why, null, true);
    $('quickAmount').focus();
    return;
  }
  if (!$('quickDate').value) {
    Base.toast('התאריך לא מובן. ' + DATE_TIP + '.', null, true);
    $('quickDate').focus();
    return;
  }
  if (!entryRoom(1)) return;
  const a = got.n;
  const pay = k === 'pay';
  const e = C.entry({
    member: c.id,
    kind: k,
    amt: a,
    note: $('quickNote').value,
    date: $('quickDate').value,
    method: pay ? $('quickMethod').value : '',
    rec: pay ? nextRec() : 0,
    fund: $('quickFund').value,
    ...quickDonFields(pay, $('quickMethod').value),
  });
  D.entries.push(e);
  save();
  draw();
  quickDone(c, k, [e]);
}

// After a recording: the form ready for the next entry of the same kind and fund, and the message
// of the new balance; a payment's with its receipt (of all its parts, for one split between funds).
function quickDone(c, k, es) {
  const e = es[0];
  const pay = k === 'pay';
  const fund = $('quickFund').value;
  const amt = C.r2(es.reduce((s, x) => s + x.amt, 0));
  // Ready for the next entry of the same kind: the kind goes back only with another card.
  $('quickAdd').reset();
  $('quickKind').value = k;
  $('quickFund').value = fund;
  $('quickDate').value = C.today();
  quickDonReset();
  payShown(pay);
  amtField($('quickAmount'));
  quickLast = Date.now();
  setDraft('quick', null);
  const bal = money(mFigs(c.id).bal);
  if (pay) {
    const gift = e.drec
      ? ' כתרומה, ' +
        (es.length > 1
          ? 'קבלות מס\u05F3 ' + es.map((x) => C.recText(x.drec)).join(', ')
          : 'קבלה מס\u05F3 ' + C.recText(e.drec))
      : '';
    saidAdded(
      '✓ נרשם תשלום של ' +
        money(amt) +
        (es.length > 1 ? ' ב-' + counted(es.length, '', 'קרנות') : '') +
        gift +
        '. יתרה: ' +
        bal +
        '.',
      [
        e.drec
          ? {
              label: '🎗️ קבלה על תרומה',
              run: function () {
                donAsk(e);
              },
            }
          : {
              label: '🧾 אישור תשלום',
              run: function () {
                recAsk(e);
              },
            },
      ],
    );
  } else {
    saidAdded('✓ נרשם ' + (k === 'adj' ? 'תיקון של ' : '') + money(e.amt) + '. יתרה: ' + bal + '.');
  }
  setTimeout(() => {
    if ($('quickAmount')) $('quickAmount').focus();
  }, 30);
}

function recAsk(asked) {
  // Asked from a message that outlived its entry: there is nothing left to confirm. An entry
  // corrected since is confirmed as it stands now.
  const e = C.byId(D.entries, asked.id);
  if (!e) return;
  const c = C.byId(D.members, e.member);
  const name = c ? c.name : '';
  function job() {
    return { data: D, rec: e.id };
  }
  // A payment split between funds has one receipt of its whole.
  const sum = C.r2(C.receiptParts(D, e).reduce((s, x) => s + x.amt, 0));
  Base.ask(
    '🧾 אישור תשלום מס\u05F3 ' + e.rec,
    money(sum) + ' מאת ' + name + '.',
    '🖨️ הדפסה',
    () => {
      prn(job());
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf(job(), 'אישור תשלום ' + e.rec + ' - ' + name);
      },
    },
  );
}

function remindWa() {
  const c = curMember();
  if (!c) return;
  sendReminder(c).then(() => {
    Base.toast('📱 וואטסאפ נפתח עם תזכורת ל' + c.name + '. שולחים אותה שם.');
  }, err);
}

function delMember() {
  const c = curMember();
  if (!c) return;
  // Donation receipts are never deleted, and with him his would go.
  if (D.entries.some((e) => e.drec && e.member === c.id)) {
    Base.toast(
      'ל' + c.name + ' יש קבלות על תרומות, ואותן לא מוחקים. אפשר להעביר אותו לארכיון.',
      null,
      true,
    );
    return;
  }
  let n = 0;
  for (let i = 0; i < D.entries.length; i++) if (D.entries[i].member === c.id) n++;
  Base.ask(
    'למחוק את ' + c.name + '?',
    n === 1
      ? 'יש לו רישום אחד. גם הוא יימחק. אפשר במקום זה להעביר לארכיון.'
      : n
        ? 'יש לו ' + counted(n, '', 'רישומים') + '. גם הם יימחקו. אפשר במקום זה להעביר לארכיון.'
        : 'המתפלל יימחק.',
    '🗑 מחיקה',
    () => {
      D.entries = D.entries.filter((e) => {
        return e.member !== c.id;
      });
      D.yz = D.yz.filter((r) => {
        return r.member !== c.id; // the people the congregant remembered (yahrzeit.js)
      });
      const at = D.members.indexOf(c);
      if (at >= 0) D.members.splice(at, 1);
      C.freeSeats(D, c.id); // his seats go free
      if (D.cur === c.id) D.cur = '';
      save();
      draw();
    },
    null,
    { danger: true },
  );
}

function cardClick(e) {
  const b = e.target.closest('button');
  if (!b || b.disabled) return;
  const c = curMember();
  if (b.hasAttribute('data-t')) return openEd(b.getAttribute('data-t'));
  if (!c) return;
  if (b.id === 'cardWhatsapp') remindWa();
  else if (b.id === 'cardPrint') prn({ data: D, member: c.id });
  else if (b.id === 'cardPdf') pdf({ data: D, member: c.id }, 'דף חשבון - ' + c.name);
  else if (b.id === 'cardYear') openPeriod(c);
  else if (b.id === 'cardDonations') openDonorYear(c);
  else if (b.id === 'quickSplit') quickSplit();
  else if (b.id === 'cardMail') openMail(c, summaryChoice());
  else if (b.id === 'detailArchive') {
    putMember(c, { arch: !c.arch });
    save();
    draw();
  } else if (b.id === 'detailHistory') showHistory('members', c.id, c.name);
  else if (b.id === 'detailDelete') delMember();
}

// The entry editor

// The entry opened, where it still stands; else the entry of its id (one a sync replaced, say).
function edEntry() {
  if (!ED) return null;
  if (D.entries[edAt] === edOf) return edOf;
  const e = C.byId(D.entries, ED);
  edAt = e ? D.entries.indexOf(e) : -1;
  return (edOf = e);
}

function openEd(id) {
  // The card's own rows are the entries drawn: found among them, not among all.
  let e = null;
  for (let i = 0; i < entList.length && !e; i++) if (entList[i].id === id) e = entList[i];
  let at = e ? D.entries.indexOf(e) : -1;
  if (at < 0) {
    e = C.byId(D.entries, id);
    at = e ? D.entries.indexOf(e) : -1;
  }
  if (!e) return;
  ED = e.id;
  edOf = e;
  edAt = at;
  $('entryKind').value = e.kind;
  $('entryAmount').value = String(e.amt);
  amtField($('entryAmount'));
  $('entryDate').value = e.date;
  $('entryNote').value = e.note;
  drawHonours(); // house.js
  $('entryHonour').value = e.honour || '';
  $('entryMethod').value = e.method;
  $('entryFund').innerHTML = fundOptions(e.fund);
  $('entryReceipt').hidden = e.kind !== 'pay';
  if (edDon(e)) $('entryReceipt').hidden = true;
  $('entryHistory').hidden = !syncOn();
  Base.open('entryDlg');
}

// Puts the entry as the dialog has it in the place of e; null when the amount is missing.
function edApply(e) {
  // A donation receipt once given stays as it is.
  if (C.isReceipt(e)) return e;
  const got = amtField($('entryAmount'), true);
  const a = got.n;
  let k = $('entryKind').value;
  if (!C.KINDS[k]) k = e.kind;
  // A pledge of 0 is an honour given without one.
  const honour = C.clean($('entryHonour').value, 40);
  if (got.why || (!a && !(honour && k === 'neder' && !got.empty))) {
    fieldWhy($('entryAmount'), got.why || NO_AMOUNT, true);
    Base.toast(got.why || NO_AMOUNT, null, true);
    return null;
  }
  const m = $('entryMethod').value;
  const n = putEntry(
    e,
    {
      kind: k,
      amt: C.r2(C.num(k === 'adj' ? a : Math.abs(a), -100000000, 100000000, 0)),
      date: C.okDate($('entryDate').value) ? $('entryDate').value : e.date,
      note: C.clean($('entryNote').value, 160),
      method: m && C.METHODS[m] ? m : '',
      rec: k === 'pay' && !e.rec ? nextRec() : e.rec,
      fund: $('entryFund').value,
      honour: honour,
      ...edDonFields(e, k),
    },
    edAt,
  );
  if (e === edOf) edOf = n;
  return n;
}

// The editor closes after the card is drawn anew, and the focus goes to the entry's row as drawn:
// given back to the row drawn before, it had the page laid out once for the row and again for
// the new one.
function edClose(id) {
  Base.close('entryDlg');
  const main = $('main');
  if (main.contains(document.activeElement)) return;
  const row = id && main.querySelector('[data-t="' + CSS.escape(id) + '"]');
  if (row) row.focus();
}

function edSave() {
  const e = edEntry();
  const n = e && edApply(e);
  if (!n) return;
  save();
  draw();
  edClose(n.id);
}

// The receipt shows what the dialog shows: its edits are saved first, whatever the entry was.
function edRec() {
  let e = edEntry();
  if (!e || $('entryKind').value !== 'pay' || !(e = edApply(e))) return;
  draw();
  save();
  Base.close('entryDlg');
  recAsk(e);
}

// A receipt once given is on paper somewhere: its entry goes only when asked twice.
function edDel() {
  const e = edEntry();
  if (!e) return;
  const why = C.whyNoChange(e, null);
  if (why) return Base.toast(why, null, true);
  if (!e.rec) return edDrop(e);
  Base.ask(
    'למחוק את התשלום של אישור מס\u05F3 ' + e.rec + '?',
    'כבר ניתן עליו אישור תשלום. אחרי המחיקה המספר לא יופיע בשום מקום, ואישור שהודפס לא יתאים לפנקס.',
    '🗑 מחיקה',
    () => {
      edDrop(e);
    },
    null,
    { danger: true },
  );
}

function edDrop(e) {
  const at = D.entries[edAt] === e ? edAt : D.entries.indexOf(e);
  if (at < 0) return;
  const row = entList.indexOf(e);
  const doc = D;
  D.entries.splice(at, 1);
  save();
  draw();
  // The focus goes on to the row that took the deleted one's place.
  const next = entList[Math.min(row, entList.length - 1)];
  edClose(next && next.id);
  Base.toast('הרישום נמחק.', [
    {
      label: '↩ ביטול',
      run: function () {
        // Only into the ledger it came from, and never twice.
        if (D !== doc || D.entries.indexOf(e) >= 0) return;
        // Nor to a congregant deleted since: it would count for nobody.
        if (!C.byId(D.members, e.member)) {
          Base.toast('הרישום לא הוחזר, כי המתפלל שלו נמחק בינתיים.', null, true);
          return;
        }
        if (!entryRoom(1)) return;
        D.entries.splice(Math.min(at, D.entries.length), 0, e);
        save();
        draw();
      },
    },
  ]);
}

// Adding a congregant: the name, and the phone and dues if they are at hand, in a dialog of
// the window's own; then the new card, with its details in sight for the rest.

const NO_NAME = 'כותבים את שם המתפלל.';

export function addMember() {
  if (!roomFor(1)) return;
  $('newMemberForm').reset();
  $('newMemberDues').value = D.settings.dues ? String(D.settings.dues) : '';
  ['newMemberName', 'newMemberDues'].forEach((id) => {
    $(id).classList.remove('bad');
    fieldWhy($(id), '');
  });
  amtField($('newMemberDues'));
  Base.open('newMemberDlg');
}

function addNew() {
  if (!roomFor(1)) return;
  const name = C.clean($('newMemberName').value, 60);
  $('newMemberName').classList.toggle('bad', !name);
  fieldWhy($('newMemberName'), name ? '' : NO_NAME, true);
  const dues = duesField($('newMemberDues'), true);
  if (!name) return $('newMemberName').focus();
  if (dues === null) return $('newMemberDues').focus();
  const tel = C.phone($('newMemberPhone').value);
  const c = C.member({ name: name, phone: tel.text, dues: dues });
  if (tel.added) phoneAdded = c.id;
  D.members.push(c);
  Base.close('newMemberDlg');
  twinSay(c, 'name', c.name);
  D.cur = c.id;
  setR('fl', 'all');
  $('memberSearch').value = '';
  tab('m');
  save();
  const at = listRows.indexOf(c);
  if (at >= 0) {
    $('list').scrollTop = Math.max(0, (at - 2) * ITEM_PX);
    paintList(false, place());
  }
  const det = $('main').querySelector('.det');
  if (det) det.scrollIntoView({ block: 'nearest' });
  const next = $(c.phone ? 'detailAddress' : 'detailPhone');
  if (next) next.focus({ preventScroll: true });
}

$('newMemberAdd').onclick = addNew;
$('newMemberForm').addEventListener('submit', (e) => {
  e.preventDefault();
});
$('newMemberForm').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !e.isComposing && e.target.tagName === 'INPUT') {
    e.preventDefault();
    addNew();
  }
});
$('newMemberName').addEventListener('input', function () {
  if (C.clean(this.value, 60)) {
    this.classList.remove('bad');
    fieldWhy(this, '');
  }
});
$('newMemberDues').addEventListener('input', function () {
  duesField(this);
});

// A new search, filter or order starts at the top of the list.
function relist() {
  $('list').scrollTop = 0;
  drawList(place());
}
$('memberSearch').addEventListener('input', relist);
// Enter opens the first congregant found, ready for an amount.
$('memberSearch').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || e.isComposing) return;
  // The first found, not the first drawn: a scrolled list draws from further down.
  const first = listRows[0];
  if (!first) return;
  e.preventDefault();
  openMember(first.id);
  if ($('quickAmount')) $('quickAmount').focus();
});
$('memberSearch').addEventListener('keydown', (e) => {
  if (e.key === 'ArrowDown') listKey(e);
});
$('sort').addEventListener('change', relist);
document.querySelectorAll('input[name="fl"]').forEach((r) => {
  r.addEventListener('change', relist);
});
$('list').addEventListener(
  'scroll',
  () => {
    paintList(false, place());
  },
  { passive: true },
);
$('list').addEventListener('keydown', listKey);
$('list').addEventListener('click', (e) => {
  const b = e.target.closest('.ci');
  if (b) openMember(b.getAttribute('data-c'));
});
$('main').addEventListener('click', cardClick);
// Scrolling does not bubble; caught on its way down to the table's box.
$('main').addEventListener('scroll', paintEnts, { capture: true, passive: true });
$('main').addEventListener('submit', (e) => {
  e.preventDefault();
  if (e.target.id === 'quickAdd') quickAdd();
});
$('main').addEventListener('change', (e) => {
  if (e.target.id === 'quickKind') quickKind();
  else if (e.target.id === 'quickAmount') amtField(e.target, true);
  else if (DETAILS[e.target.id]) setDetail(e.target);
  else if (curMember() && donorField(e.target, curMember(), true)) drawSoon();
  if (e.target.id === 'quickMethod' || e.target.id === 'quickDonation')
    quickDonShow($('quickKind').value, $('quickMethod').value);
  if (e.target.closest('#quickAdd')) quickKeep();
});
$('main').addEventListener('input', (e) => {
  if (e.target.id === 'detailDues') duesField(e.target);
  if (e.target.id === 'detailIdNumber' && curMember()) donorField(e.target, curMember(), false);
  if (e.target.closest('#quickAdd')) {
    if (e.target.id === 'quickAmount') amtField(e.target);
    quickKeep();
  }
});
$('entryKind').addEventListener('change', () => {
  $('entryReceipt').hidden = $('entryKind').value !== 'pay';
  edChkShow();
});
$('entryMethod').addEventListener('change', edChkShow);
$('entryCancel').onclick = () => {
  const e = edEntry();
  if (!e) return;
  Base.close('entryDlg');
  edCancel(e, (n) => {
    draw();
    donAsk(n);
  });
};
$('entryDonationReceipt').onclick = () => {
  const e = edEntry();
  if (!e) return;
  Base.close('entryDlg');
  donAsk(e);
};
$('entryForm').addEventListener('submit', (e) => {
  e.preventDefault();
});
$('entryForm').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !e.isComposing && e.target.tagName === 'INPUT') {
    e.preventDefault();
    edSave();
  }
});
$('entryAmount').addEventListener('input', function () {
  amtField(this);
});
$('entryAmount').addEventListener('change', function () {
  amtField(this, true);
});
$('entrySave').onclick = edSave;
$('entryReceipt').onclick = edRec;
$('entryDelete').onclick = edDel;
$('entryHistory').onclick = function () {
  const e = edEntry();
  const m = e && C.byId(D.members, e.member);
  if (e)
    showHistory(
      'entries',
      e.id,
      (C.KINDS[e.kind] || C.KINDS.neder)[1] + ' ' + money(e.amt) + (m ? ' · ' + m.name : ''),
    );
};
