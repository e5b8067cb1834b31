// Batch sheet: its rows, their names and amounts, and recording them all at once.
// The sheet as typed is kept in the draft (part "sheet") until it is recorded or cleared, so it
// outlasts a closed window too.

import { on } from './events.js';
import { D } from './state.js';
import { $, AMT_TIP, C, counted, draw, entryRoom, esc, money, roomFor, tab } from './shell.js';
import { onDraft, save, setDraft } from './saving.js';
import { saidAdded } from './yearclose.js';
import { bDay, bDefaults } from './hebrew.js';
import { drawHonours } from './house.js';
import { fundChooser } from './funds.js';

// The names the rows offer, thousands of them: the list is rebuilt only when a congregant changed,
// and drawn again only when the names did (an address or a phone changed leaves it as it is:
// drawing 20,000 options took most of a redraw). Drawn only while the sheet is on show: a
// window that starts on another tab does not wait for them.
const namesChanged = C.changes();
let namesHtml = '';
on('drawn', (t) => {
  if (t !== 'b') return;
  drawNames();
  fundChooser($('batchFund'));
  drawBatch();
});

function drawNames() {
  if (!namesChanged(D.members)) return;
  let h = '';
  for (let i = 0; i < D.members.length; i++) {
    const m = D.members[i];
    if (!m.arch) h += '<option value="' + esc(m.name) + '">';
  }
  if (h === namesHtml) return;
  namesHtml = h;
  $('memberNames').innerHTML = h;
}

const NEW_NAME = 'מתפלל חדש, יתווסף לרשימה';
const MARKED = 'יש שורות מסומנות באדום: מתקנים אותן או מוחקים אותן ב-✕, ואז רושמים.';
const ROW =
  '<span class="i"></span>' +
  '<input type="text" class="bN" maxlength="60" list="memberNames" aria-label="מתפלל" autocomplete="off">' +
  '<input type="text" class="bA" inputmode="decimal" dir="ltr" aria-label="סכום" autocomplete="off" title="' +
  AMT_TIP +
  '">' +
  '<input type="text" class="bD" maxlength="60" list="honourNames" aria-label="כיבוד" placeholder="למשל: שלישי" autocomplete="off">' +
  '<button type="button" class="x ib bX" title="הסרה" aria-label="הסרה">✕</button>' +
  '<small class="bW" role="status"></small>' +
  '<div class="bS" role="group" aria-label="אולי התכוונתם ל" hidden></div>';
let bTried = false; // a recording was asked for: every mark shows, in the row being typed into too
let bRowsMade = 0;

function bRow() {
  const r = document.createElement('div');
  r.className = 'bt';
  r.innerHTML = ROW;
  r.querySelector('.bS').id = 'bS' + ++bRowsMade;
  $('batchRows').appendChild(r);
  return r;
}

// The congregants a new name most likely means, kept per name until a congregant changes.
const likelyOf = C.likely();
const offersChanged = C.changes();
const offers = new Map();
function likely(name) {
  if (offersChanged(D.members)) offers.clear();
  let r = offers.get(name);
  if (!r) {
    if (offers.size > 500) offers.clear();
    offers.set(name, (r = likelyOf(D.members, name)));
  }
  return r;
}

// Under a row of a new name: the congregants it may mean, each a button that takes its name.
// Redrawn only when they change, and never under the focus.
function bOffer(r, nm, found) {
  const box = r.querySelector('.bS');
  const key = found
    .map((c) => {
      return c.id + '\u0000' + c.name;
    })
    .join('\u0000');
  if (box.getAttribute('data-k') === key || box.contains(document.activeElement)) return;
  box.setAttribute('data-k', key);
  box.hidden = !found.length;
  if (!found.length) {
    box.textContent = '';
    nm.removeAttribute('aria-describedby');
    return;
  }
  box.innerHTML =
    '<span class="bSt">אולי התכוונתם ל:</span>' +
    found
      .map((c) => {
        const more = whoIs(c, c.arch ? 'בארכיון' : '');
        return (
          '<button type="button" class="bP" tabindex="-1" data-n="' +
          esc(c.name) +
          '">' +
          esc(c.name) +
          (more ? ' <small>' + more + '</small>' : '') +
          '</button>'
        );
      })
      .join('') +
    '<span class="bSk">(חץ למטה לבחירה)</span>';
  nm.setAttribute('aria-describedby', box.id);
}

// What tells a congregant from another of a like name, as markup: the seat, the phone.
function whoIs(c, first) {
  const more = [
    first ? esc(first) : '',
    c.seat ? 'מקום ' + esc(c.seat) : '',
    c.phone ? '<bdi dir="ltr">' + esc(c.phone) + '</bdi>' : '',
  ];
  return more.filter(Boolean).join(' · ');
}

// A congregant offered under a row becomes the row's name, and typing goes on in its amount.
function bTake(b) {
  const r = b.closest('.bt');
  r.querySelector('.bN').value = b.getAttribute('data-n');
  r.querySelector('.bA').focus();
  bNum();
  bKeep();
}

// Archived congregants count: a pledge in their name goes to them.
// name: every congregant of that name, in the ledger's order (the first takes the pledges).
function names() {
  const s = new Map();
  for (let i = 0; i < D.members.length; i++) {
    const m = D.members[i];
    if (s.has(m.name)) s.get(m.name).push(m);
    else s.set(m.name, [m]);
  }
  return s;
}

// Two of a name: which of them the pledge goes to.
function whichOf(same) {
  const c = same[0];
  return (
    'יש ' +
    counted(same.length, '', 'מתפללים') +
    ' בשם הזה. הנדר יירשם ל' +
    (c.seat
      ? 'מי שבמקום ' + c.seat
      : c.phone
        ? 'מי שהטלפון שלו \u2066' + c.phone + '\u2069'
        : 'מי שנוסף ראשון') +
    '.'
  );
}

// What a row becomes: null when it is empty, else { name, amt, heb, detail, why, open }, with why
// the reason it cannot be recorded ("" for a pledge), and open when only something is missing yet.
function bRead(r) {
  const name = C.clean(r.querySelector('.bN').value, 60);
  const a = C.readAmount(r.querySelector('.bA').value);
  const detail = C.clean(r.querySelector('.bD').value, 60);
  if (!name && a.empty && !detail) return null;
  let why = a.why;
  let open = false;
  if (!why && a.empty) {
    why = name ? 'חסר סכום' : 'חסרים שם וסכום';
    open = true;
  } else if (!why && !name) {
    why = 'חסר שם';
    open = true;
  } else if (!why && a.n === 0 && detail) {
    why = ''; // an honour given without a pledge
  } else if (!why && !(a.n > 0)) {
    why = 'הסכום צריך להיות יותר מ-0';
  }
  return { name: name, amt: a.n, heb: a.heb, detail: detail, why: why, open: open };
}

// Renumbers, marks and sums. The sum line counts exactly the rows that recording takes; a row
// that cannot be recorded says why beside it, but one still being typed into is not told what it
// lacks until it is left.
function bNum() {
  const known = names();
  const rows = $('batchRows').children;
  const here =
    document.activeElement && document.activeElement.closest
      ? document.activeElement.closest('.bt')
      : null;
  let n = 0;
  let bare = 0; // honours without a pledge
  let bad = 0;
  let sum = 0;
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    const nm = r.querySelector('.bN');
    const am = r.querySelector('.bA');
    const w = r.querySelector('.bW');
    const x = bRead(r);
    r.querySelector('.i').textContent = String(i + 1);
    const why = x && x.why && !(x.open && r === here && !bTried) ? x.why : '';
    if (x && !x.why && !x.amt) {
      bare++;
    } else if (x && !x.why) {
      n++;
      sum = C.r2(sum + x.amt);
    } else if (x) {
      bad++;
    }
    const same = x && x.name ? known.get(x.name) : null;
    w.textContent =
      why ||
      (x && x.heb && !x.why ? 'בספרות: ' + money(x.amt) : '') ||
      (same && same.length > 1 ? whichOf(same) : '');
    w.classList.toggle('bad', !!why);
    am.classList.toggle('bad', !!(x && x.why && !x.open));
    // Only an exact match is known: two blanks inside still show red, though recording cleans them.
    const typed = nm.value.trim();
    const fresh = !!typed && !known.has(typed);
    nm.classList.toggle('bad', fresh);
    if (fresh) nm.title = NEW_NAME;
    else nm.removeAttribute('title');
    bOffer(r, nm, fresh && !known.has(C.clean(typed, 60)) ? likely(typed).found : []);
  }
  let line = n ? counted(n, 'נדר אחד', 'נדרים') + ' · סה״כ ' + money(sum) : '';
  if (bare) line += (line ? ' · ' : '') + counted(bare, 'כיבוד אחד', 'כיבודים') + ' בלי נדר';
  if (bad)
    line += (line ? ' · ' : '') + (bad === 1 ? 'שורה אחת לא תירשם' : bad + ' שורות לא יירשמו');
  $('batchSum').textContent = line;
}

function drawBatch() {
  bDefaults(true); // the date and its occasion (hebrew.js)
  drawHonours(); // house.js
  if (!$('batchRows').children.length) for (let i = 0; i < 5; i++) bRow();
  bNum();
}

// An empty row always waits at the end, so typing never has to ask for one.
function bInput(e) {
  const t = e.target;
  if (t.value && t.closest('.bt') === $('batchRows').lastElementChild) bRow();
  bNum();
  bKeep();
}

// The draft's part: the date, the occasion and the rows up to the last one with anything in it.
function bKeep() {
  const rows = [];
  let last = -1;
  $('batchRows')
    .querySelectorAll('.bt')
    .forEach((r, i) => {
      const v = [
        r.querySelector('.bN').value,
        r.querySelector('.bA').value,
        r.querySelector('.bD').value,
      ];
      rows.push(v);
      if (v[0] || v[1] || v[2]) last = i;
    });
  rows.length = last + 1;
  setDraft(
    'sheet',
    rows.length ? { date: $('batchDate').value, occ: $('batchOccasion').value, rows: rows } : null,
  );
}

function bText(v, max) {
  return typeof v === 'string' ? v.slice(0, max) : '';
}

onDraft('sheet', (p) => {
  const list = p && Array.isArray(p.rows) ? p.rows.filter(Array.isArray) : [];
  const full = list.filter((v) => {
    return v.some((x) => {
      return typeof x === 'string' && x;
    });
  }).length;
  if (!full) {
    setDraft('sheet', null);
    // Editing moved here after the sheet was recorded or emptied elsewhere: what this window
    // still shows of it is gone, lest it be recorded twice.
    if (
      Array.prototype.some.call($('batchRows').querySelectorAll('input'), (f) => {
        return f.value;
      })
    ) {
      $('batchRows').textContent = '';
      bTried = false;
      draw();
    }
    return null;
  }
  $('batchRows').textContent = '';
  list.forEach((v) => {
    const f = bRow().querySelectorAll('input');
    f[0].value = bText(v[0], 60);
    f[1].value = bText(v[1], 40);
    f[2].value = bText(v[2], 60);
  });
  while ($('batchRows').children.length < 5) bRow();
  if (
    Array.prototype.some.call($('batchRows').lastElementChild.querySelectorAll('input'), (f) => {
      return f.value;
    })
  )
    bRow();
  if (C.okDate(p.date)) $('batchDate').value = p.date;
  if (typeof p.occ === 'string') {
    $('batchOccasion').value = p.occ.slice(0, 80);
    // The occasion belongs to the date it comes back with (hebrew.js).
    if (C.clean(p.occ, 80) !== D.settings.occ || D.settings.occd !== bDay()) {
      D.settings.occ = C.clean(p.occ, 80);
      D.settings.occd = bDay();
      save();
    }
  }
  bNum();
  return {
    text: 'גיליון הנדרים, ' + (full === 1 ? 'שורה אחת' : full + ' שורות'),
    button: {
      label: '🕍 לגיליון',
      run: function () {
        tab('b');
      },
    },
  };
});

// Along the congregants offered under a row: the arrows go from one to the next, up or Escape
// back to the name; Enter or a click takes one.
function bOfferKey(e) {
  const b = e.target;
  const all = Array.prototype.slice.call(b.parentNode.querySelectorAll('.bP'));
  const i = all.indexOf(b);
  const step = { ArrowLeft: 1, ArrowDown: 1, ArrowRight: -1 }[e.key];
  if (step) {
    e.preventDefault();
    all[(i + step + all.length) % all.length].focus();
  } else if (e.key === 'ArrowUp' || e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    b.closest('.bt').querySelector('.bN').focus();
  }
}

function bKey(e) {
  if (e.target instanceof Element && e.target.classList.contains('bP')) return bOfferKey(e);
  if (
    e.key === 'ArrowDown' &&
    !e.isComposing &&
    e.target instanceof HTMLInputElement &&
    e.target.classList.contains('bN')
  ) {
    const first = e.target.closest('.bt').querySelector('.bS:not([hidden]) .bP');
    if (first) {
      e.preventDefault();
      first.focus();
    }
    return;
  }
  if (e.key !== 'Enter' || e.isComposing || !(e.target instanceof HTMLInputElement)) return;
  e.preventDefault();
  const f = $('batchRows').querySelectorAll('input');
  const i = Array.prototype.indexOf.call(f, e.target);
  if (i >= 0 && i + 1 < f.length) f[i + 1].focus();
}

function bClick(e) {
  const p = e.target instanceof Element && e.target.closest('.bP');
  if (p) return bTake(p);
  const x = e.target instanceof Element && e.target.closest('.bX');
  if (!x) return;
  const r = x.closest('.bt');
  let next = r;
  if ($('batchRows').children.length > 1) {
    next = r.nextElementSibling || r.previousElementSibling;
    r.remove();
  } else {
    r.querySelectorAll('input').forEach((f) => {
      f.value = '';
    });
  }
  next.querySelector('.bN').focus();
  bNum();
  bKeep();
}

// The rows that become pledges, or null when some row cannot be recorded: nothing then is.
function bTaken() {
  const list = [];
  let first = null;
  $('batchRows')
    .querySelectorAll('.bt')
    .forEach((r) => {
      const x = bRead(r);
      if (!x) return;
      if (x.why) first = first || r;
      else list.push({ name: x.name, amt: x.amt, detail: x.detail });
    });
  if (first) {
    bTried = true;
    bNum();
    Base.toast(MARKED, null, true);
    first.querySelector(first.querySelector('.bA.bad') ? '.bA' : '.bN').focus();
    return null;
  }
  return list;
}

let bLast = 0; // when the sheet was last recorded

function bSave(e) {
  const occ = C.clean($('batchOccasion').value, 80);
  const date = bDay(); // a missing date is the day the sheet offers (hebrew.js)
  // The second press of a double click, or one right after a recording, finds the sheet empty:
  // it does nothing rather than call the recording done a failure.
  const blank = !Array.prototype.some.call($('batchRows').querySelectorAll('input'), (f) => {
    return f.value.trim();
  });
  if (blank && ((e && e.detail > 1) || Date.now() - bLast < 1000)) return;
  const rows = bTaken();
  if (!rows) return;
  if (!rows.length) {
    Base.toast('ממלאים לפחות שורה אחת עם שם וסכום.', null, true);
    return;
  }
  const known = names();
  const fresh = [];
  rows.forEach((r) => {
    if (!known.has(r.name)) {
      known.set(r.name, []);
      fresh.push(r.name);
    }
  });
  if (!entryRoom(rows.length)) return;
  if (!fresh.length) return bRecord(rows, occ, date, new Map());
  // A new name that may mean a congregant already there is asked about one by one.
  const guesses = fresh.map((n) => {
    return likely(n);
  });
  if (
    guesses.some((g) => {
      return g.found.length;
    })
  )
    return bWhich(rows, occ, date, fresh, guesses);
  if (!roomFor(fresh.length)) return;
  const dues = D.settings.dues;
  const text = 'השמות האלה עוד לא ברשימה: ' + fresh.join(', ') + '. ';
  function all(n) {
    return new Map(
      fresh.map((f) => {
        return [f, n];
      }),
    );
  }
  function members() {
    bRecord(rows, occ, date, all(dues));
  }
  if (!dues) {
    Base.ask(
      'להוסיף מתפללים חדשים?',
      text + 'הם יתווספו. אם זו טעות כתיב, מתקנים לפני הרישום.',
      '💾 להוסיף ולרשום',
      members,
    );
    return;
  }
  Base.ask(
    'להוסיף מתפללים חדשים?',
    text +
      'מתפלל נוסף עם דמי חבר של ' +
      money(dues) +
      ' לחודש, ואורח בלי דמי חבר. אם זו טעות כתיב, מתקנים לפני הרישום.',
    '💾 כמתפללים, ולרשום',
    members,
    {
      label: '👤 כאורחים בלי דמי חבר, ולרשום',
      run: function () {
        bRecord(rows, occ, date, all(0));
      },
    },
  );
}

// Emptying the sheet by hand asks first: what is typed in it is nowhere else.
function bClear() {
  const full = Array.prototype.some.call($('batchRows').querySelectorAll('input'), (f) => {
    return f.value.trim();
  });
  function go() {
    $('batchRows').textContent = '';
    bTried = false;
    setDraft('sheet', null);
    draw();
  }
  if (!full) return go();
  Base.ask('לנקות את הגיליון?', 'כל השורות שבגיליון יימחקו ולא יירשמו.', '🧹 ניקוי', go, null, {
    danger: true,
  });
}

// The question for new names of which some may mean a congregant already there: for each,
// the congregants it may mean first, then a new congregant and a guest. Each starts on the
// congregant it surely means, or has the very words of; else on a new congregant.
function bWhich(rows, occ, date, fresh, guesses) {
  const dues = D.settings.dues;
  const list = $('newNamesList');
  list.textContent = '';
  fresh.forEach((name, k) => {
    const g = guesses[k];
    const set = document.createElement('fieldset');
    set.className = 'nw';
    // Each choice: its value, its text and, as markup, what it says more.
    const opts = g.found.map((c) => {
      return ['c' + c.id, c.name, whoIs(c, c.arch ? 'בארכיון' : 'כבר ברשימה')];
    });
    opts.push(['new', '➕ מתפלל חדש', dues ? esc('עם דמי חבר של ' + money(dues) + ' לחודש') : '']);
    opts.push(['guest', '👤 אורח', 'בלי דמי חבר']);
    const on = g.found.length && (g.sure || g.same) ? opts[0][0] : 'new';
    set.innerHTML =
      '<legend>"' +
      esc(name) +
      '"</legend>' +
      opts
        .map((o) => {
          return (
            '<label class="check"><input type="radio" name="nw' +
            k +
            '" value="' +
            esc(o[0]) +
            '"' +
            (o[0] === on ? ' checked' : '') +
            '><span>' +
            esc(o[1]) +
            (o[2] ? ' <small>' + o[2] + '</small>' : '') +
            '</span></label>'
          );
        })
        .join('');
    list.appendChild(set);
  });
  $('newNamesYes').onclick = function () {
    const pick = new Map();
    let made = 0;
    fresh.forEach((name, k) => {
      const v = list.querySelector('input[name="nw' + k + '"]:checked').value;
      const c = v.charAt(0) === 'c' ? C.byId(D.members, v.slice(1)) : null;
      if (!c) made++;
      pick.set(name, c || (v === 'guest' ? 0 : dues));
    });
    if (!roomFor(made)) return;
    Base.close('newNamesDlg');
    bRecord(rows, occ, date, pick);
  };
  Base.open('newNamesDlg');
  // The keyboard starts on the first name's choice, where the arrows change it.
  list.querySelector('input:checked').focus();
}

// pick: for each new name, the congregant chosen for it, or the monthly dues of the congregant
// to add in its name (0 for a guest).
function bRecord(rows, occ, date, pick) {
  // The first congregant of a name takes its pledges; a new one is made once, on its first row.
  const by = new Map();
  D.members.forEach((c) => {
    if (!by.has(c.name)) by.set(c.name, c);
  });
  let total = 0;
  rows.forEach((r) => {
    let c = by.get(r.name);
    if (!c) {
      const p = pick.get(r.name);
      c = p && typeof p === 'object' ? p : C.member({ name: r.name, dues: p || 0 });
      if (c !== p) D.members.push(c);
      by.set(r.name, c);
    }
    // The honour keeps a field of its own, and stays in the note as printouts show it.
    const note = [occ, r.detail].filter(Boolean).join(' · ');
    D.entries.push(
      C.entry({
        member: c.id,
        date: date,
        kind: 'neder',
        amt: r.amt,
        note: note,
        honour: r.detail,
        fund: $('batchFund').value,
      }),
    );
    total = C.r2(total + r.amt);
  });
  const bare = rows.filter((r) => {
    return !r.amt;
  }).length;
  const pledged = rows.length - bare;
  save();
  $('batchRows').textContent = '';
  setDraft('sheet', null);
  bTried = false;
  bLast = Date.now();
  draw();
  $('batchRows').querySelector('.bN').focus();
  const said = pledged
    ? (pledged === 1 ? 'נרשם נדר אחד' : 'נרשמו ' + counted(pledged, '', 'נדרים')) +
      ', סה״כ ' +
      money(total) +
      (bare ? ', ו' + counted(bare, 'כיבוד אחד', 'כיבודים') + ' בלי נדר' : '')
    : (bare === 1 ? 'נרשם כיבוד אחד' : 'נרשמו ' + counted(bare, '', 'כיבודים')) + ' בלי נדר';
  saidAdded('✓ ' + said + '. תזכו למצוות!');
}

$('batchOccasion').addEventListener('input', function () {
  D.settings.occ = C.clean(this.value, 80);
  save();
  bKeep();
});
$('batchDate').addEventListener('input', bKeep);
$('batchDate').addEventListener('change', bKeep);
// From the heading fields Enter goes on to the first name, as it does along the rows.
[$('batchOccasion'), $('batchDate')].forEach((f) => {
  f.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    const first = $('batchRows').querySelector('.bN');
    if (first) first.focus();
  });
});
$('batchRows').addEventListener('input', bInput);
$('batchRows').addEventListener('keydown', bKey);
$('batchRows').addEventListener('click', bClick);
$('batchSave').onclick = bSave;
// In the question about new names, Enter on a choice gives the main answer.
$('newNamesDlg').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !e.isComposing && e.target instanceof HTMLInputElement) {
    e.preventDefault();
    $('newNamesYes').click();
  }
});
$('batchClear').onclick = bClear;
// Leaving a row shows what it lacks.
$('batchRows').addEventListener('focusout', () => {
  setTimeout(bNum, 0);
});
