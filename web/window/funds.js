// Funds: the choosers of an entry's fund, the settings' list of funds, a payment split between
// funds, and the reports' box of each fund's figures over a period.

import { on } from './events.js';
import { D } from './state.js';
import { $, C, amtField, counted, draw, entryRoom, esc, money, pdf, prn } from './shell.js';
import { save } from './saving.js';
import { recSlot } from './sync.js';

// The options of a fund chooser: the general fund, the list's, and the fund of the entry being
// edited where the list no longer holds it.
export function fundOptions(sel) {
  const k = C.fundKey(D, sel || '');
  const list = [['', C.GENERAL]].concat(D.settings.funds.map((f) => [f.id, f.name]));
  if (k && !list.some((f) => f[0] === k)) list.push([k, k]);
  return list
    .map(
      (f) =>
        '<option value="' +
        esc(f[0]) +
        '"' +
        (f[0] === k ? ' selected' : '') +
        '>' +
        esc(f[1]) +
        '</option>',
    )
    .join('');
}

// A chooser kept as the list of funds stands, its choice kept while that fund is on it.
export function fundChooser(el) {
  const was = el.value;
  const h = fundOptions(was);
  if (el.getAttribute('data-h') === h) return;
  el.innerHTML = h;
  el.setAttribute('data-h', h);
}

// The list of funds

function used() {
  const keys = new Set();
  for (const e of D.entries) if (e.fund) keys.add(C.fundKey(D, e.fund));
  return keys;
}

function drawFundList() {
  const inUse = used();
  $('fundList').innerHTML =
    '<div class="fdRow"><input type="text" value="' +
    esc(C.GENERAL) +
    '" disabled aria-label="הקרן הכללית"><span class="sm">לכל רישום בלי קרן</span></div>' +
    D.settings.funds
      .map(
        (f) =>
          '<div class="fdRow" data-f="' +
          esc(f.id) +
          '"><input type="text" maxlength="40" value="' +
          esc(f.name) +
          '" aria-label="שם הקרן">' +
          (inUse.has(f.id)
            ? '<span class="sm">יש בה רישומים</span>'
            : '<button type="button" class="btn sbtn btn--bad" aria-label="מחיקת הקרן ' +
              esc(f.name) +
              '">🗑</button>') +
          '</div>',
      )
      .join('');
}

export function openFunds() {
  drawFundList();
  Base.open('fundDlg');
}

// The funds are settings: the list is made anew and repaired as a stored one would be.
function setFunds(list) {
  D.settings.funds = C.normalize({ settings: { funds: list } }).settings.funds;
  save();
  drawFundList();
  draw();
}

function fundName(el) {
  const name = C.clean(el.value, 40);
  if (!name) return '';
  if (
    name === C.GENERAL ||
    D.settings.funds.some(
      (f) =>
        f.name === name &&
        el.closest('[data-f]') !== document.querySelector('[data-f="' + CSS.escape(f.id) + '"]'),
    )
  ) {
    Base.toast('כבר יש קרן בשם "' + name + '".', null, true);
    return '';
  }
  return name;
}

$('fundAddForm').addEventListener('submit', (e) => {
  e.preventDefault();
  const name = fundName($('fundNewName'));
  if (!name) return;
  setFunds(D.settings.funds.concat([{ id: C.uid().slice(-12), name }]));
  $('fundNewName').value = '';
  Base.toast('✓ נוספה הקרן ' + name + '.');
});
$('fundList').addEventListener('change', (e) => {
  const row = e.target.closest('[data-f]');
  if (!row) return;
  const name = fundName(e.target);
  if (!name) return drawFundList();
  const id = row.getAttribute('data-f');
  setFunds(D.settings.funds.map((f) => (f.id === id ? { id, name } : f)));
});
$('fundList').addEventListener('click', (e) => {
  const row = e.target.closest('button') && e.target.closest('[data-f]');
  if (!row) return;
  const id = row.getAttribute('data-f');
  if (used().has(id)) return;
  setFunds(D.settings.funds.filter((f) => f.id !== id));
});

// A payment split between funds: one amount per fund, recorded as one payment entry per fund
// under one receipt number (Core.payParts). done(entries) follows the recording.

let split = null; // { member, date, method, note, done }

export function openSplit(x, done) {
  split = Object.assign({}, x, { done });
  const c = C.byId(D.members, x.member);
  $('splitWho').textContent =
    (c ? c.name : '') +
    ' · ' +
    C.dShow(x.date) +
    (C.METHODS[x.method] ? ' · ' + C.METHODS[x.method] : '');
  const funds = [['', C.GENERAL]].concat(D.settings.funds.map((f) => [f.id, f.name]));
  $('splitRows').innerHTML = funds
    .map(
      (f, i) =>
        '<div class="field spRow"><label for="splitAmount' +
        i +
        '">' +
        esc(f[1]) +
        '</label>' +
        '<input type="text" id="splitAmount' +
        i +
        '" data-fund="' +
        esc(f[0]) +
        '" inputmode="decimal" dir="ltr"' +
        (i === 0 && x.amt ? ' value="' + esc(x.amt) + '"' : '') +
        '></div>',
    )
    .join('');
  splitSum();
  Base.open('splitDlg');
  // Unless a field was taken meanwhile: focus moved then would send what is typed elsewhere.
  setTimeout(() => {
    const first = $('splitRows').querySelector('input');
    if (first && !$('splitRows').contains(document.activeElement)) first.focus();
  }, 30);
}

function splitParts() {
  return [...$('splitRows').querySelectorAll('input')].map((el) => ({
    fund: el.getAttribute('data-fund'),
    amt: el.value,
  }));
}

function splitSum() {
  $('splitRows')
    .querySelectorAll('input')
    .forEach((el) => amtField(el));
  const r = C.splitParts(D, splitParts());
  $('splitSum').textContent = r.why
    ? ''
    : 'סה״כ ' +
      money(r.sum) +
      (r.parts.length > 1
        ? ' ב-' + counted(r.parts.length, '', 'קרנות') + ', באישור תשלום אחד'
        : '');
}

$('splitRows').addEventListener('input', splitSum);
$('splitForm').addEventListener('submit', (e) => {
  e.preventDefault();
  if (!split) return;
  const r = C.splitParts(D, splitParts());
  if (r.why) {
    Base.toast(r.why, null, true);
    return;
  }
  if (!entryRoom(r.parts.length)) return;
  const es = C.payParts(D, split, r.parts, recSlot());
  if (!es) return;
  const done = split.done;
  split = null;
  Base.close('splitDlg');
  save();
  draw();
  if (done) done(es);
});

// The reports' box: each fund's figures over the period chosen (this year by default).

on('drawn', (t) => {
  if (t === 'r') drawFundBox();
});

function period() {
  if (!$('fundFrom').value && !$('fundTo').value && !$('fundFrom').getAttribute('data-set')) {
    $('fundFrom').value = C.today().slice(0, 4) + '-01-01';
    $('fundFrom').setAttribute('data-set', '1');
  }
  return { from: $('fundFrom').value, to: $('fundTo').value };
}

// The sums walk every entry: they are made again only when the entries, the period or the list of
// funds changed since the last draw, not at every draw of the tab.
const fundEntries = C.changes();
let fundKept = { key: '', rows: [] };
function fundRows(p) {
  const key = p.from + ' ' + p.to + ' ' + JSON.stringify(D.settings.funds);
  if (fundEntries(D.entries) || key !== fundKept.key)
    fundKept = { key, rows: C.fundSums(D, p.from, p.to) };
  return fundKept.rows;
}

function drawFundBox() {
  const p = period();
  const rows = fundRows(p);
  const open = !!p.from;
  $('fundSums').innerHTML =
    '<table><thead><tr><th>קרן</th>' +
    (open ? '<th class="n">יתרת פתיחה</th>' : '') +
    '<th class="n">נדרים וחיובים</th><th class="n">תשלומים</th><th class="n">יתרה פתוחה</th></tr></thead><tbody>' +
    rows
      .map(
        (r) =>
          '<tr><td>' +
          esc(r.name) +
          '</td>' +
          (open ? '<td class="n">' + money(r.open) + '</td>' : '') +
          '<td class="n">' +
          money(r.ned) +
          '</td><td class="n ok">' +
          money(r.paid) +
          '</td><td class="n">' +
          money(r.bal) +
          '</td></tr>',
      )
      .join('') +
    '</tbody></table>';
}

function fundJob() {
  const p = period();
  return { data: D, kind: 'funds', from: p.from, to: p.to };
}

$('fundListOpen').onclick = openFunds;
$('settingsFunds').onclick = openFunds;
$('fundFrom').onchange = draw;
$('fundTo').onchange = draw;
$('fundPrint').onclick = function () {
  prn(fundJob());
};
$('fundPdf').onclick = function () {
  const p = period();
  pdf(
    fundJob(),
    'קרנות ' +
      (p.from || p.to ? C.fileDate(p.from) + '–' + C.fileDate(p.to) : C.fileDate(C.today())),
  );
};
