// Seats: the reports' box of the seats with the yearly seat charge, the dialog that edits the
// seats, and the line of a congregant's card that tells his.

import { on } from './events.js';
import { D } from './state.js';
import { $, C, amtField, counted, draw, entryRoom, esc, money, pdf, prn } from './shell.js';
import { save } from './saving.js';
import { saidAdded } from './yearclose.js';

// The years a seat charge can be for, by the reports' calendar: this one and the next.
function seatYears() {
  const now = C.today();
  if (D.settings.hy) {
    const h = C.hebrew(now).y;
    return [h, h + 1].map((v) => ({ value: String(v), name: C.gem(v % 1000) }));
  }
  const y = +now.slice(0, 4);
  return [y, y + 1].map((v) => ({ value: String(v), name: String(v) }));
}

function seatYear() {
  const sel = $('seatYear');
  const ys = seatYears();
  const key = ys.map((y) => y.value).join(' ');
  if (sel.getAttribute('data-ys') !== key) {
    const was = sel.value;
    sel.innerHTML = ys
      .map((y) => '<option value="' + y.value + '">' + esc(y.name) + '</option>')
      .join('');
    sel.setAttribute('data-ys', key);
    if (ys.some((y) => y.value === was)) sel.value = was;
  }
  const v = sel.value || ys[0].value;
  return { value: v, name: (ys.find((y) => y.value === v) || ys[0]).name };
}

on('drawn', (t) => {
  if (t === 'r') drawSeatBox();
});

// What the box shows walks the seats and every entry: it is made again only when the entries, the
// seats, the congregants or the year changed since the last draw, not at every draw of the tab.
const seatEntries = C.changes();
const seatList = C.changes();
const seatHolders = C.changes();
let seatKept = { year: '', plan: [], due: null, done: false };
function seatFigures(y) {
  const a = seatEntries(D.entries);
  const b = seatList(D.seats);
  const c = seatHolders(D.members);
  if (a || b || c || y !== seatKept.year) {
    const due = C.seatsDue(D, y);
    seatKept = { year: y, plan: C.seatPlan(D), due, done: !due.n && C.seatsDone(D, y) };
  }
  return seatKept;
}

function drawSeatBox() {
  const y = seatYear();
  const kept = seatFigures(y.value);
  const plan = kept.plan;
  let taken = 0;
  let free = 0;
  for (const g of plan) {
    taken += g.taken;
    free += g.free;
  }
  $('seatSummary').textContent = plan.length
    ? counted(taken, 'מקום אחד תפוס', 'מקומות תפוסים') +
      ' · ' +
      counted(free, 'מקום אחד פנוי', 'מקומות פנויים')
    : 'עוד אין מקומות';
  $('seatSections').innerHTML = plan.length
    ? '<table>' +
      plan
        .map(
          (g) =>
            '<tr><td>' +
            esc(g.section || 'ללא אזור') +
            '</td><td class="n">' +
            g.taken +
            ' תפוסים</td><td class="n">' +
            g.free +
            ' פנויים</td></tr>',
        )
        .join('') +
      '</table>'
    : '<div class="empty">מוסיפים מקומות ב"ניהול מקומות", או כותבים מקום בכרטיס של מתפלל.</div>';
  const due = kept.due;
  const done = kept.done;
  const b = $('seatRun');
  b.textContent = done ? '✓ דמי מקומות ל' + y.name + ' חויבו' : '🪑 חיוב דמי מקומות ל' + y.name;
  b.disabled = !due.n;
}

// As the dues run: the question counts the seats the run will charge, none charged twice.
function runSeats() {
  const y = seatYear();
  const due = C.seatsDue(D, y.value);
  if (!due.n || !entryRoom(due.n)) return;
  Base.ask(
    '🪑 חיוב דמי מקומות ל' + y.name + '?',
    'ייווסף חיוב ל' +
      (due.n === 1 ? 'מקום אחד' : '-' + counted(due.n, '', 'מקומות')) +
      ' תפוסים שיש להם מחיר, סה״כ ' +
      money(due.sum) +
      ', למי שמחזיק בכל מקום. מקום שכבר חויב לשנה הזו לא יחויב שוב.',
    '🪑 לחייב',
    () => {
      const r = C.chargeSeats(D, y.value);
      save();
      draw();
      saidAdded(
        '✓ ' +
          (r.n === 1 ? 'חויב מקום אחד' : 'חויבו ' + counted(r.n, '', 'מקומות')) +
          ', סה״כ ' +
          money(r.sum) +
          '.',
      );
    },
  );
}

function printSeats() {
  Base.ask(
    '🖨️ רשימת מקומות',
    'המקומות לפי אזור, מי מחזיק בכל מקום ואילו פנויים.',
    '🖨️ הדפסה',
    () => {
      prn({ data: D, kind: 'seats' });
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf({ data: D, kind: 'seats' }, 'רשימת מקומות ' + C.fileDate(C.today()));
      },
    },
  );
}

// The seat dialog

function seatRow(s, c) {
  // A seat text of a card, not yet in the list: shown, not edited.
  if (!s.id)
    return (
      '<tr class="loose"><td>' +
      esc(s.label) +
      '</td><td colspan="2" class="sm">מהכרטיס, עוד לא ברשימה</td><td>' +
      esc(c ? c.name : '') +
      '</td><td></td></tr>'
    );
  return (
    '<tr data-s="' +
    esc(s.id) +
    '">' +
    '<td><input type="text" data-f="label" maxlength="20" value="' +
    esc(s.label) +
    '" aria-label="מקום"></td>' +
    '<td><input type="text" data-f="section" maxlength="40" list="seatSectionNames" value="' +
    esc(s.section) +
    '" aria-label="אזור"></td>' +
    '<td><input type="text" data-f="price" inputmode="decimal" dir="ltr" value="' +
    (s.price ? s.price : '') +
    '" aria-label="מחיר לשנה"></td>' +
    '<td>' +
    (c ? esc(c.name) : '<span class="sm">פנוי</span>') +
    '</td>' +
    '<td>' +
    (c ? '<button type="button" class="btn sbtn" data-a="free">שחרור</button>' : '') +
    '<button type="button" class="btn sbtn btn--bad" data-a="drop" title="מחיקת המקום" aria-label="מחיקת המקום ' +
    esc(s.label) +
    '">🗑</button></td></tr>'
  );
}

function drawSeatList() {
  const plan = C.seatPlan(D);
  const secs = new Set();
  let h = '';
  for (const g of plan) {
    if (g.section) secs.add(g.section);
    h +=
      '<tbody><tr><th colspan="5">' +
      esc(g.section || 'ללא אזור') +
      ' · ' +
      g.taken +
      ' תפוסים · ' +
      g.free +
      ' פנויים</th></tr>';
    for (const r of g.rows) h += seatRow(r.s, r.c);
    h += '</tbody>';
  }
  const loose = C.looseSeats(D).length;
  $('seatTakeIn').hidden = !loose;
  $('seatTakeInText').textContent = loose
    ? (loose === 1 ? 'למתפלל אחד' : 'ל-' + counted(loose, '', 'מתפללים')) +
      ' יש מקום שכתוב בכרטיס ועוד אינו ברשימת המקומות.'
    : '';
  $('seatList').innerHTML = h
    ? '<table><thead><tr><th>מקום</th><th>אזור</th><th>מחיר לשנה ₪</th><th>מחזיק</th><th></th></tr></thead>' +
      h +
      '</table>'
    : '<div class="empty">עוד אין מקומות.</div>';
  $('seatSectionNames').innerHTML = [...secs]
    .map((s) => '<option value="' + esc(s) + '">')
    .join('');
}

function openSeats() {
  drawSeatList();
  Base.open('seatDlg');
}

function priceOf(el) {
  const a = amtField(el, true);
  if (a.why || a.n < 0) {
    Base.toast(a.why || 'מחיר לא יכול להיות פחות מ-0', null, true);
    return null;
  }
  return a.n;
}

function addSeats(e) {
  e.preventDefault();
  const labels = C.seatRange($('seatLabel').value);
  if (!labels.length) return;
  const price = $('seatPrice').value.trim() ? priceOf($('seatPrice')) : 0;
  if (price === null) return;
  if (D.seats.length + labels.length > C.MAX_SEATS) {
    Base.toast(
      'בפנקס יכולים להיות עד ' + C.MAX_SEATS.toLocaleString('he-IL') + ' מקומות.',
      null,
      true,
    );
    return;
  }
  const section = $('seatSection').value;
  for (const label of labels) C.putSeat(D, { label, section, price });
  save();
  drawSeatList();
  draw();
  $('seatLabel').value = '';
  $('seatLabel').focus();
  Base.toast(
    '✓ ' +
      (labels.length === 1
        ? 'נוסף המקום ' + labels[0]
        : 'נוספו ' + counted(labels.length, '', 'מקומות')) +
      '.',
  );
}

function seatChange(e) {
  const el = e.target;
  const tr = el.closest('tr[data-s]');
  const f = el.getAttribute('data-f');
  if (!tr || !f) return;
  const id = tr.getAttribute('data-s');
  let v = el.value;
  if (f === 'price') {
    v = v.trim() ? priceOf(el) : 0;
    if (v === null) return;
  } else if (f === 'label' && !C.clean(v, 20)) {
    drawSeatList();
    return;
  }
  C.putSeat(D, { id, [f]: v });
  save();
  drawSeatList();
  draw();
}

function seatClick(e) {
  const b = e.target.closest('button[data-a]');
  const tr = b && b.closest('tr[data-s]');
  if (!tr) return;
  const s = C.byId(D.seats, tr.getAttribute('data-s'));
  if (!s) return;
  if (b.getAttribute('data-a') === 'free') C.putSeat(D, { id: s.id, holder: '' });
  else C.dropSeat(D, s.id);
  save();
  drawSeatList();
  draw();
}

// The card's line of a congregant's seats: each with its section and price. Made again only when
// the seats changed or another card is drawn, not at every redraw of the card.
const lineSeats = C.changes();
let lineKept = { id: null, html: '' };
export function seatLine(c) {
  if (lineSeats(D.seats) || lineKept.id !== c.id) lineKept = { id: c.id, html: seatHtml(c) };
  return lineKept.html;
}

function seatHtml(c) {
  const list = C.seatsOf(D, c.id);
  if (!list.length) return '';
  return (
    '🪑 ' +
    list
      .map((s) => {
        const more = [s.section, s.price ? money(s.price) + ' לשנה' : '']
          .filter((x) => x)
          .join(', ');
        return esc(s.label) + (more ? ' <span class="sm">(' + esc(more) + ')</span>' : '');
      })
      .join(' · ')
  );
}

$('seatRun').onclick = runSeats;
$('seatYear').onchange = draw;
$('seatManage').onclick = openSeats;
$('settingsSeats').onclick = openSeats;
$('seatPrint').onclick = printSeats;
$('seatAddForm').addEventListener('submit', addSeats);
$('seatList').addEventListener('change', seatChange);
// The seat texts of the cards become seats of the list, each free seat of a label taken by its text.
$('seatTakeInBtn').onclick = function () {
  C.mendSeats(D);
  save();
  drawSeatList();
  draw();
  Base.toast('✓ המקומות שבכרטיסים נוספו לרשימה.');
};
$('seatList').addEventListener('click', seatClick);
