// The shell: the key figures, the tabs and the helpers the tabs share (fields, dates, room left,
// exports, printing). Element ids begin with the part of the window they belong to: batch, quick
// (the card's quick entry), entry (the entry editor), detail, settings, card, newMember, backup.

import { emit } from './events.js';
import { D, FIGS, setFigs } from './state.js';

export const $ = Base.$;
export const C = Core;
export const esc = Core.esc;
export const money = Core.money;

const figures = C.figures(); // walks only the entries added since the draw before

export const ABOUT =
  '__TITLE__: רשימת המתפללים עם מקום, טלפון ודמי חבר, רישום נדרים אחרי שבת בכמה דקות, תשלומים עם אישור מודפס, יתרה לכל מתפלל, תזכורת בוואטסאפ ודוחות חודשיים.';
export const NOT_BACKUP = 'הקובץ לא נראה כמו קובץ גיבוי.';

// Shared helpers of the tabs

export function rval(name) {
  const el = document.querySelector('input[name="' + name + '"]:checked');
  return el ? el.value : '';
}

// Setting checked runs no change handler, which is what callers want.
export function setR(name, value) {
  document.querySelectorAll('input[name="' + name + '"]').forEach((el) => {
    el.checked = el.value === value;
  });
}

// Every amount field reads through Core.readAmount, and its tooltip says what it takes.
export const AMT_TIP = 'סכום בספרות, כמו 1,250.50, או באותיות, כמו ח״י (18) או ל״ו (36)';

// The reason a field was refused, written under it until it is mended. say: write it now (the
// field was left, or its value was asked for); otherwise a reason already written follows the
// value, and one half typed is not told off.
export function fieldWhy(el, why, say) {
  let note = el.id ? document.getElementById(el.id + 'Why') : el.nextElementSibling;
  if (!note || !note.classList.contains('why')) note = null;
  if (!why) {
    if (note) note.remove();
    el.removeAttribute('aria-describedby');
    return;
  }
  if (!note && !say) return;
  if (!note) {
    note = document.createElement('small');
    note.className = 'why';
    note.id = (el.id || 'f') + 'Why';
    // Under a row of fields, on a line of its own: under one narrow field it would push the
    // row's fields out of line. A row that breaks in two takes it under its first line.
    const row = el.closest('.qa');
    if (row) row.insertBefore(note, row.querySelector(':scope > .qBr, :scope > button'));
    else el.insertAdjacentElement('afterend', note);
  }
  note.textContent = why;
  el.setAttribute('aria-describedby', note.id);
}

// Reads an amount field (Core.readAmount's answer): red, with the reason as its tooltip and under
// it (fieldWhy), when it cannot be read; an amount in letters shows its value in the tooltip.
export function amtField(el, say) {
  const a = C.readAmount(el.value);
  el.classList.toggle('bad', !!a.why);
  el.title = a.why || (a.heb ? 'בספרות: ' + money(a.n) + ' · ' : '') + AMT_TIP;
  if (a.why) el.setAttribute('aria-invalid', 'true');
  else el.removeAttribute('aria-invalid');
  fieldWhy(el, a.why, say);
  return a;
}

// Monthly dues, whole shekels: the number, or null when the field is marked with the reason.
export function duesField(el, say) {
  const a = amtField(el, say);
  let why = a.why;
  if (!why && a.n < 0) why = 'דמי חבר לא יכולים להיות פחות מ-0';
  else if (!why && a.n !== Math.round(a.n)) why = 'דמי חבר בשקלים שלמים';
  else if (!why && a.n > 1000000) why = 'הסכום גדול מדי';
  if (why) {
    el.classList.add('bad');
    el.title = why;
    el.setAttribute('aria-invalid', 'true');
    fieldWhy(el, why, say);
    return null;
  }
  return a.n;
}

// Date fields of our own: the browser's date field writes the date as the system's language
// does (12/19/2026 in English), while the program writes 19.12.2026 everywhere. Each is a text
// field that shows and takes day.month.year (a two-digit year, / or - between, or the ISO form
// do too), and whose value is the ISO date the code and the ledger use: '' while what is typed
// is no day of the calendar, and the field is marked then.
const FIELD_VALUE = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
export const DATE_TIP = 'תאריך: יום.חודש.שנה, כמו 19.12.2026';

function isoOf(text) {
  const s = String(text).trim();
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
  let y, mo, d;
  if (m) {
    y = +m[1];
    mo = +m[2];
    d = +m[3];
  } else {
    m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{2}|\d{4})$/.exec(s);
    if (!m) return '';
    d = +m[1];
    mo = +m[2];
    y = m[3].length === 2 ? 2000 + +m[3] : +m[3];
  }
  const t = new Date(Date.UTC(y, mo - 1, d));
  if (y < 1800 || t.getUTCFullYear() !== y || t.getUTCMonth() !== mo - 1 || t.getUTCDate() !== d)
    return '';
  return y + '-' + (mo < 10 ? '0' : '') + mo + '-' + (d < 10 ? '0' : '') + d;
}

function dateText(iso) {
  if (iso == null) return '';
  const s = String(iso);
  return C.okDate(s) && isoOf(s) ? s.slice(8) + '.' + s.slice(5, 7) + '.' + s.slice(0, 4) : s;
}

function dateField(el) {
  const first = el.getAttribute('value');
  el.type = 'text';
  el.dir = 'ltr';
  el.inputMode = 'numeric';
  el.maxLength = 10;
  el.autocomplete = 'off';
  el.placeholder = 'יום.חודש.שנה';
  el.title = DATE_TIP;
  el.classList.add('date');
  Object.defineProperty(el, 'value', {
    configurable: true,
    get: function () {
      return isoOf(FIELD_VALUE.get.call(el));
    },
    set: function (v) {
      FIELD_VALUE.set.call(el, dateText(v));
      el.classList.remove('bad');
    },
  });
  if (first) el.value = first;
  // A whole date typed counts at once, as the browser's field does at its last digit; so does
  // an emptied field.
  el.addEventListener('input', () => {
    const typed = FIELD_VALUE.get.call(el).trim();
    if (!typed || (typed.length === 10 && isoOf(typed)))
      el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  el.addEventListener('change', () => {
    const typed = FIELD_VALUE.get.call(el).trim();
    const iso = isoOf(typed);
    el.classList.toggle('bad', !!typed && !iso);
    el.title = typed && !iso ? 'התאריך לא מובן. ' + DATE_TIP : DATE_TIP;
  });
  el.addEventListener('blur', () => {
    const iso = isoOf(FIELD_VALUE.get.call(el));
    if (iso) FIELD_VALUE.set.call(el, dateText(iso));
  });
}

export function dateFields(root) {
  root.querySelectorAll('input[type=date]').forEach(dateField);
}
dateFields(document);

// A count in words: the singular for one ("נדר אחד"), else the number and the plural.
export function counted(n, one, many) {
  return n === 1 ? one : n.toLocaleString('he-IL') + ' ' + many;
}

export function cls(b) {
  return b > 0.004 ? 'owe' : b < -0.004 ? 'ok' : 'zero';
}

// A stored ledger keeps its first C.MAX_MEMBERS congregants when it is read: one more would be
// lost at the next start, so none is added past them.
export function roomFor(n) {
  const have = D.members.length;
  if (have + n <= C.MAX_MEMBERS) return true;
  Base.toast(
    'אי אפשר להוסיף ' +
      (n === 1 ? 'מתפלל חדש' : n + ' מתפללים חדשים') +
      ': ברשימה יכולים להיות עד ' +
      C.MAX_MEMBERS.toLocaleString('he-IL') +
      ' מתפללים, ויש בה ' +
      have.toLocaleString('he-IL') +
      '.',
    null,
    true,
  );
  return false;
}

// Past C.MAX_ENTRIES no entry is added: the window would grow slow and the ledger too large to
// save. Closing a year makes room (yearclose.js).
export const ROOM_HOW =
  'כדי לפנות מקום, סוגרים שנה ישנה לקובץ ארכיון משלה (📊 דוחות ← 📦 סגירת שנה).';
export function entryRoom(n) {
  const have = D.entries.length;
  if (have + n <= C.MAX_ENTRIES) return true;
  Base.toast(
    'אי אפשר לרשום ' +
      (n === 1 ? 'רישום חדש' : n.toLocaleString('he-IL') + ' רישומים חדשים') +
      ': בפנקס יכולים להיות עד ' +
      C.MAX_ENTRIES.toLocaleString('he-IL') +
      ' רישומים, ויש בו ' +
      have.toLocaleString('he-IL') +
      '. ' +
      ROOM_HOW,
    [TO_CLOSE],
    true,
  );
  return false;
}

// The button of a message about room that opens the year close (yearclose.js).
export const TO_CLOSE = {
  label: '📦 סגירת שנה',
  run: function () {
    emit('year close asked');
  },
};

export function err(e) {
  Base.busy('');
  Base.toast(e && e.message ? e.message : String(e), null, true);
}

function folder() {
  Base.api('/api/folder', {}).catch(() => {});
}

// The folder an export went to, from the host's reply ({ path }): by its last two names in the
// message, the whole path in its tooltip.
function where(reply) {
  const p = reply && typeof reply.path === 'string' ? reply.path : '';
  const dir = p.replace(/[\\/][^\\/]*$/, '');
  const names = dir.split(/[\\/]/).filter(Boolean);
  const sep = dir.indexOf('\\') >= 0 ? '\\' : '/';
  return { text: names.length ? ' "\u2068' + names.slice(-2).join(sep) + '\u2069".' : '.', tip: p };
}

// "Saved" said of an export, with the way to its folder after the buttons given.
export function savedIn(said, reply, buttons) {
  const w = where(reply);
  Base.toast(
    said + w.text,
    (buttons || []).concat([{ label: '📁 לתיקייה', run: folder }]),
    false,
    w.tip,
  );
}

// A print job carries only what its printout reads (Core.slim), not the whole ledger.
export function prn(job) {
  Base.api('/api/print', { data: C.slim(job), parts: [] }).catch(err);
}

export function pdf(job, name) {
  Base.busy('מכינים PDF...');
  Base.api('/api/pdf', { name: name, data: C.slim(job), parts: [] }).then((r) => {
    Base.busy('');
    savedIn('קובץ ה-PDF נשמר בתיקייה', r);
  }, err);
}

export const NAME_CMP = new Intl.Collator('he').compare;

export function curMember() {
  return D.cur ? C.byId(D.members, D.cur) : null;
}

// Records are frozen (Core): a change is a new record, made of the old one and the changed
// fields, in the old one's place.
export function putMember(c, fields) {
  const n = C.member(Object.assign({}, c, fields));
  D.members[D.members.indexOf(c)] = n;
  return n;
}

// at: where e is likely to stand, which spares a walk of the entries when it does.
export function putEntry(e, fields, at) {
  const n = C.entry(Object.assign({}, e, fields));
  D.entries[D.entries[at] === e ? at : D.entries.indexOf(e)] = n;
  return n;
}

// Drawing

// The field that has the focus in box, if any: it is being typed into.
function typedIn(box) {
  const el = document.activeElement;
  return el && el !== box && box.contains(el) && /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName)
    ? el
    : null;
}

// box.innerHTML = html, except that the field with the focus stays the element it is: its value,
// caret, selection and the keys on their way to it stay as they are. Only its ancestors up to
// box stay too, their attributes and everything around them drawn anew. The field's place in
// html is found by its id (else by the same child positions); where html has no such place the
// field goes with the rest. Taken out of the page even for a moment, the field would lose the
// focus, so nothing on its way is ever moved.
export function patch(box, html) {
  const keep = typedIn(box);
  if (!keep) {
    box.innerHTML = html;
    return;
  }
  const t = document.createElement('template');
  t.innerHTML = html;
  const olds = [];
  for (let n = keep; n !== box; n = n.parentNode) olds.unshift(n);
  let twin = t.content;
  if (keep.id) twin = twin.getElementById(keep.id);
  else {
    for (let i = 0; i < olds.length && twin; i++) {
      twin =
        twin.childNodes[Array.prototype.indexOf.call(olds[i].parentNode.childNodes, olds[i])] ||
        null;
    }
  }
  const news = [];
  for (let n = twin; n && n !== t.content; n = n.parentNode) news.unshift(n);
  const same =
    news.length === olds.length &&
    olds.every((o, i) => {
      return o.nodeName === news[i].nodeName;
    });
  if (!same) {
    box.innerHTML = html;
    return;
  }
  let at = box;
  let from = t.content;
  for (let i = 0; i < olds.length; i++) {
    const stay = olds[i];
    const fresh = news[i];
    Array.prototype.slice.call(at.childNodes).forEach((n) => {
      if (n !== stay) n.remove();
    });
    while (from.firstChild !== fresh) stay.before(from.firstChild);
    from.removeChild(fresh);
    while (from.firstChild) at.appendChild(from.firstChild);
    if (stay !== keep) {
      Array.prototype.slice.call(stay.attributes).forEach((a) => {
        if (!fresh.hasAttribute(a.name)) stay.removeAttribute(a.name);
      });
      Array.prototype.forEach.call(fresh.attributes, (a) => {
        if (stay.getAttribute(a.name) !== a.value) stay.setAttribute(a.name, a.value);
      });
    }
    at = stay;
    from = fresh;
  }
}

// box's children as the html of parts, one element a part: a part the same as when box was
// last drawn so keeps the very element it was, and only the others are drawn anew, so that after
// one change the browser lays out and paints only what changed. Anything else that changed the
// children since (an attribute, a child) has box drawn whole, as does a redraw that changes most
// of them (a scroll that moves them all).
const parted = new WeakMap(); // box → { parts, watch }
export function drawParts(box, parts) {
  const was = untouched(box);
  let changed = parts.length + 1;
  if (was && was.length === parts.length && box.children.length === parts.length) {
    changed = 0;
    for (let i = 0; i < parts.length; i++) if (parts[i] !== was[i]) changed++;
  }
  if (changed > parts.length / 2) {
    box.innerHTML = parts.join('');
  } else {
    for (let i = 0; i < parts.length; i++)
      if (parts[i] !== was[i]) box.children[i].outerHTML = parts[i];
  }
  drew(box, parts);
}

// el.innerHTML = html, unless that is what was written there last and nothing changed it since.
export function drawHtml(el, html) {
  const was = untouched(el);
  if (!was || was.length !== 1 || was[0] !== html) el.innerHTML = html;
  drew(el, [html]);
}

// The parts box was last drawn from, null when it was not or something else changed it since.
function untouched(box) {
  const was = parted.get(box);
  return was && !was.touched && !was.watch.takeRecords().length ? was.parts : null;
}

function drew(box, parts) {
  let was = parted.get(box);
  if (!was) {
    const w = (was = { parts, touched: false });
    // Told of changes only after the task that made them, and of none that were taken before.
    was.watch = new MutationObserver(() => {
      w.touched = true;
    });
    was.watch.observe(box, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
    parted.set(box, was);
  }
  was.watch.takeRecords();
  was.touched = false;
  was.parts = parts;
}

function card(label, figure) {
  return '<div class="card"><span>' + label + '</span><b>' + figure + '</b></div>';
}

export function drawShul() {
  const name = D.settings.name;
  // Written again only when it changed: the same text written again is laid out again.
  if ($('shulName').textContent !== name) $('shulName').textContent = name;
  $('shulName').hidden = !name;
}

function drawCards(t) {
  drawShul();
  drawParts($('cards'), [
    card('👥 מתפללים', String(t.members)),
    card(
      '💸 יתרות לתשלום',
      '<span class="owe">' + money(t.owe) + '</span> <small>(' + t.n + ')</small>',
    ),
    card('🕍 נדרים וחיובים החודש', money(t.ned)),
    card('💰 התקבל החודש', '<span class="ok">' + money(t.got) + '</span>'),
  ]);
}

// The tab on show: m congregants, b the batch sheet, r reports.
function shownTab() {
  const on = document.querySelector('.tabs [aria-selected="true"]');
  return on ? on.getAttribute('data-tab') : 'm';
}

// d's figures walked ahead of its draw, in a task of their own: the draw then walks nothing
// more when d is the document it draws.
export function figure(d) {
  figures(d);
}

export function draw() {
  setFigs(figures(D));
  const t = shownTab();
  emit('drawing', t);
  drawCards(FIGS.totals);
  emit('drawn', t);
}

// Runs f once the frame after this task is on the screen, or within a tenth of a second where no
// frame comes (a hidden window draws none): for work a change need not hold its redraw up for.
export function afterFrame(f) {
  let done = false;
  function run() {
    if (done) return;
    done = true;
    f();
  }
  requestAnimationFrame(() => {
    setTimeout(run, 0);
  });
  setTimeout(run, 100);
}

// A tab list as any: one tab stop, the arrow keys, Home and End move along it.
export function tab(t) {
  document.querySelectorAll('.tabs [role=tab]').forEach((b) => {
    const on = b.getAttribute('data-tab') === t;
    b.setAttribute('aria-selected', String(on));
    b.tabIndex = on ? 0 : -1;
  });
  document.querySelectorAll('section[data-p]').forEach((p) => {
    p.hidden = p.getAttribute('data-p') !== t;
  });
  draw();
}

// A fault in the middle of an action says so, rather than leave it looking done.
function fault() {
  Base.busy('');
  Base.toast('משהו לא הצליח, והפעולה לא נעשתה עד הסוף. נסו שוב.', null, true);
}
addEventListener('error', fault);
addEventListener('unhandledrejection', fault);

// Backup files

export function pickBackup() {
  // Cleared, so that choosing the same file again still counts as a choice.
  $('backupFile').value = '';
  $('backupFile').click();
}
