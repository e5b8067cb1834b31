// Reports tab: the months drawn as bars, the top givers, the dues run and the printed lists.

import { on } from './events.js';
import { D, FIGS } from './state.js';
import { $, C, counted, draw, entryRoom, esc, money, pdf, prn, rval, setR } from './shell.js';
import { save } from './saving.js';
import { saidAdded } from './yearclose.js';
import { drawYzWeek } from './yahrzeit.js';

const SEGS = [
  ['ned', '#f0c04f', 'נדרים'],
  ['dues', '#6c8cff', 'דמי חבר'],
  ['other', '#a77bdb', 'חיובים אחרים'],
];
const GOT = ['in', '#2fa66a', 'התקבל'];

// A negative month (a pledge typed in below 0) draws nothing rather than eating its neighbours.
function pos(v) {
  return v > 0 ? v : 0;
}

function seg(m, s, scale) {
  const v = m[s[0]];
  return (
    '<i style="width:' +
    ((pos(v) / scale) * 100).toFixed(2) +
    '%;background:' +
    s[1] +
    '" title="' +
    s[2] +
    ' ' +
    money(v) +
    '"></i>'
  );
}

function thisMonth() {
  return C.today().slice(0, 7);
}

// The month the dues run is for: this month unless an earlier one of the last twelve is chosen.
// The months of a closed year are not offered (Core.closedMonth).
function duesMonth() {
  const sel = $('duesMonth');
  const ym = thisMonth();
  const now = ym + ' ' + D.settings.start;
  if (sel.getAttribute('data-now') !== now) {
    let h = '';
    const n = +ym.slice(0, 4) * 12 + +ym.slice(5, 7) - 1;
    for (let back = 0; back < 12; back++) {
      const k = n - back;
      const m = Math.floor(k / 12) + '-' + String((k % 12) + 1).padStart(2, '0');
      if (back && C.closedMonth(D, m)) break;
      h += '<option value="' + m + '">' + C.monthName(m) + '</option>';
    }
    sel.innerHTML = h;
    sel.setAttribute('data-now', now);
  }
  return sel.value || ym;
}

on('drawn', (t) => {
  if (t === 'r') drawRep();
});

function drawRep() {
  // By the settings, civil months and the year from January, or Hebrew ones from Rosh Hashanah.
  const heb = D.settings.hy;
  setR('rCal', heb ? 'heb' : 'civil');
  const ms = heb ? C.hMonths(D, 12) : C.months(D, 12);
  // One scale for both tracks of every month: the year's largest figure fills its track.
  let scale = 1;
  ms.forEach((m) => {
    scale = Math.max(scale, pos(m.ned) + pos(m.dues) + pos(m.other), m.in);
  });
  let h = '';
  ms.forEach((m) => {
    h +=
      '<div class="br"><span>' +
      (heb ? m.name : C.monthName(m.ym)) +
      '</span><div>' +
      '<div class="tr up">' +
      seg(m, SEGS[0], scale) +
      seg(m, SEGS[1], scale) +
      seg(m, SEGS[2], scale) +
      '</div>' +
      '<div class="tr dn">' +
      seg(m, GOT, scale) +
      '</div></div>' +
      '<span class="sm">חיובים ' +
      money(m.ned + m.dues + m.other) +
      '</span>' +
      '<span class="ok">התקבל ' +
      money(m.in) +
      '</span></div>';
  });
  $('bars').innerHTML = h;

  const ym = duesMonth();
  const due = C.duesDue(D, ym);
  const done = !due.n && C.duesDone(D, ym);
  const b = $('duesBtn');
  b.textContent = done
    ? '✓ דמי חבר ל' + C.monthName(ym) + ' חויבו'
    : '📅 חיוב דמי חבר ל' + C.monthName(ym);
  b.disabled = !due.n;

  // Sorting is stable: equal figures keep the order the congregants were added in.
  const info = FIGS.info;
  const hy = heb ? C.hYear(D) : null;
  function yearOf(c) {
    return hy ? hy.by[c.id] || 0 : info[c.id] ? info[c.id].year : 0;
  }
  $('topGiversTitle').textContent =
    '⭐ הכי הרבה נדרים וחיובים השנה' + (hy ? ' (' + hy.name + ', מראש השנה)' : '');
  const top = D.members.filter((c) => {
    return yearOf(c) > 0;
  });
  top.sort((a, z) => {
    return yearOf(z) - yearOf(a);
  });
  let t = '';
  top.slice(0, 10).forEach((c, i) => {
    t +=
      '<tr><td class="pl">' +
      (i + 1) +
      '</td><td>' +
      esc(c.name) +
      '</td><td class="n">' +
      money(yearOf(c)) +
      '</td></tr>';
  });
  $('topGivers').innerHTML = t
    ? '<table>' + t + '</table>'
    : '<div class="empty">עוד אין רישומים השנה.</div>';
  drawYzWeek(); // yahrzeit.js
}

// The question counts who the run will charge: those charged for the month already are not.
function runDues() {
  const ym = duesMonth();
  const due = C.duesDue(D, ym);
  if (!due.n || !entryRoom(due.n)) return;
  Base.ask(
    '📅 חיוב דמי חבר ל' + C.monthName(ym) + '?',
    'ייווסף חיוב ל' +
      (due.n === 1 ? 'מתפלל אחד' : '-' + counted(due.n, '', 'מתפללים')) +
      ' שקבעתם להם דמי חבר, סה״כ ' +
      money(due.sum) +
      (ym === thisMonth()
        ? '. מתפלל שכבר חויב החודש לא יחויב שוב.'
        : '. מתפלל שכבר חויב לחודש הזה לא יחויב שוב.'),
    '📅 לחייב',
    () => {
      // The toast tells what the run itself did: whoever was charged already is skipped.
      const r = C.chargeDues(D, ym);
      save();
      draw();
      saidAdded(
        '✓ ' +
          (r.n === 1 ? 'חויב מתפלל אחד' : 'חויבו ' + counted(r.n, '', 'מתפללים')) +
          ', סה״כ ' +
          money(r.sum) +
          '.',
      );
    },
  );
}

function printDebts() {
  Base.ask(
    '🖨️ יתרות לתשלום',
    'כל המתפללים שיש להם יתרה, מהגדולה לקטנה.',
    '🖨️ הדפסה',
    () => {
      prn({ data: D });
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf({ data: D }, 'יתרות לתשלום ' + C.fileDate(C.today()));
      },
    },
  );
}

$('duesBtn').onclick = runDues;
$('duesMonth').onchange = draw;
$('printDebts').onclick = printDebts;
$('printMembers').onclick = function () {
  Base.ask(
    '🖨️ רשימת מתפללים',
    'כל המתפללים שאינם בארכיון, לפי השם.',
    '🖨️ הדפסה',
    () => {
      prn({ data: D, kind: 'list' });
    },
    {
      label: '📄 PDF',
      run: function () {
        pdf({ data: D, kind: 'list' }, 'רשימת מתפללים ' + C.fileDate(C.today()));
      },
    },
  );
};

// The months of the reports, civil or Hebrew, chosen where they are shown (the settings have it too).
document.querySelectorAll('input[name="rCal"]').forEach((r) => {
  r.addEventListener('change', () => {
    D.settings.hy = rval('rCal') === 'heb';
    save();
    draw();
  });
});
