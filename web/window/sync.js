// Two computers: the line in the header (synced, changes waiting, each computer and when it was
// last heard from), connecting in the settings, the list to review, and a record's history. The
// host does the sync; the window asks it every few seconds how it stands, and reads the ledger
// again when the host has folded in the other computer's changes.

import { emit, on } from './events.js';
import { D, REV, ready } from './state.js';
import { $, C, afterFrame, esc } from './shell.js';
import { dataUnsaved } from './saving.js';

const POLL_MS = 2000;
const IDLE_MS = 15000;
let SYNC = null; // the host's last word: GET /api/sync

// The receipt series of this computer: its slot while it syncs, the first one's otherwise.
export function recSlot() {
  return SYNC && SYNC.folder ? SYNC.computer.slot || 0 : 0;
}
export function syncOn() {
  return !!(SYNC && SYNC.folder);
}
// The next receipt number this computer gives.
export function nextRec() {
  return C.takeRec(D.settings, recSlot());
}

function ago(ms) {
  if (!ms) return 'עוד לא';
  const min = Math.round((Date.now() - ms) / 60000);
  if (min < 1) return 'עכשיו';
  if (min < 60) return 'לפני ' + min + ' דק׳';
  if (min < 24 * 60) return 'לפני ' + Math.round(min / 60) + ' שע׳';
  return when(ms);
}
function two(n) {
  return String(n).padStart(2, '0');
}
function when(ms) {
  const d = new Date(ms);
  return (
    d.getDate() +
    '.' +
    (d.getMonth() + 1) +
    '.' +
    String(d.getFullYear()).slice(2) +
    ' ' +
    two(d.getHours()) +
    ':' +
    two(d.getMinutes())
  );
}
// Who wrote a value and when, after it: "· המחשב בבית · 3.1.27 09:14".
function byLine(v) {
  return ' <small>· ' + esc(v.name || 'מחשב אחר') + ' · ' + esc(when(v.at)) + '</small>';
}

// The line in the header.
function drawLine() {
  const line = $('syncLine');
  const rev = $('syncRev');
  const s = SYNC;
  line.hidden = !syncOn();
  rev.hidden = !syncOn() || !s.review.length;
  if (!syncOn()) return;
  let text;
  let bad = false;
  if (s.stopped) {
    text = '⛔ הסנכרון נעצר';
    bad = true;
  } else if (s.error) {
    text = '⚠️ ' + (s.waiting ? s.waiting + ' שינויים ממתינים' : 'בעיה בסנכרון');
    bad = true;
  } else if (s.waiting)
    text = '⏳ ' + (s.waiting === 1 ? 'שינוי אחד ממתין' : s.waiting + ' שינויים ממתינים');
  else text = '✓ מסונכרן';
  const others = s.computers.map((c) => c.name + ': ' + ago(c.seen));
  line.textContent = text + (others.length ? ' · ' + others.join(' · ') : '');
  line.title =
    s.stopped ||
    s.error ||
    (s.damaged.length ? 'קבצים שעוד לא הגיעו שלמים: ' + s.damaged.join(', ') : '');
  line.classList.toggle('bad', bad);
  rev.textContent = '📋 לבדיקה (' + s.review.length + ')';
}

function took(s) {
  SYNC = s;
  if (syncOn() !== (roundMs === POLL_MS)) next();
  drawLine();
  if (!$('syncDlg').hidden) drawDlg();
  if (!$('revDlg').hidden) drawReview();
  // The host folded changes into the stored ledger: read it again while nothing here is on its
  // way (a save of this window's would be refused, and read it then). Without the sync, another
  // window's save is still found at this one's next save, as ever.
  if (syncOn() && ready && s.rev && REV && s.rev !== REV && !dataUnsaved()) emit('ledger moved');
}

function poll() {
  Base.api('/api/sync').then(took, () => {});
}
// Often while syncing; now and then otherwise, for a connection made from another window.
let roundT = 0;
let roundMs = 0;
function round() {
  poll();
  next();
}
function next() {
  clearTimeout(roundT);
  roundMs = syncOn() ? POLL_MS : IDLE_MS;
  roundT = setTimeout(round, roundMs);
}

// The dialog in the settings.
function drawDlg() {
  const s = SYNC || { computer: {}, computers: [], review: [], damaged: [], far: [] };
  const on = syncOn();
  if (document.activeElement !== $('syncName')) $('syncName').value = s.computer.name || '';
  if (on) $('syncFolder').value = s.folder;
  $('syncFolder').readOnly = on;
  $('syncPick').hidden = on;
  $('syncGo').hidden = on;
  $('syncOff').hidden = !on;
  const out = [];
  if (on) {
    const slot = recSlot();
    const first = C.recText(slot * C.SLOT + 1);
    out.push(
      'מספרי האישורים מהמחשב הזה: ' + first + ', ' + C.recText(slot * C.SLOT + 2) + ' וכן הלאה.',
    );
    if (!s.computers.length) out.push('עוד לא הגיע דבר ממחשב אחר.');
    s.computers.forEach((c) => out.push('🖥️ ' + c.name + ': נשמע ' + ago(c.seen)));
    if (s.waiting) out.push('⏳ ' + s.waiting + ' שינויים של המחשב הזה עוד לא נכתבו בתיקייה.');
  }
  if (s.stopped) out.push('⛔ ' + s.stopped);
  if (s.error) out.push('⚠️ ' + s.error);
  s.damaged.forEach((f) => out.push('📄 הקובץ ' + f + ' עוד לא הגיע שלם; הוא ייקרא כשיגיע.'));
  s.far.forEach((f) => {
    const c = s.computers.find((x) => x.id === f.computer);
    out.push(
      '🕒 השעון של ' + (c ? c.name : 'מחשב אחר') + ' מקדים. הסדר נשמר, אבל כדאי לכוון אותו.',
    );
  });
  (s.others || []).forEach((c) =>
    out.push('📒 בתיקייה יש גם פנקס אחר, של ' + c.name + '. הוא לא מתערבב בפנקס הזה.'),
  );
  const box = $('syncState');
  box.textContent = '';
  out.forEach((t) => {
    const p = document.createElement('p');
    p.textContent = t;
    box.appendChild(p);
  });
}

export function openSync() {
  $('syncOut').textContent = '';
  drawDlg();
  Base.open('syncDlg');
  poll();
}

function pick() {
  Base.api('/api/syncpick', {}).then(
    (r) => {
      if (r && r.path) $('syncFolder').value = r.path;
    },
    (e) => {
      // No chooser on this system: the path is typed.
      $('syncOut').textContent = e.message;
      $('syncFolder').focus();
    },
  );
}

function connect(join) {
  const folder = $('syncFolder').value.trim();
  if (!folder) {
    $('syncOut').textContent = 'בחרו תיקייה, או הקלידו את הנתיב שלה.';
    return;
  }
  $('syncOut').textContent = '';
  Base.busy(join ? 'מצטרפים לפנקס שבתיקייה…' : 'מתחברים…');
  Base.api('/api/sync', { folder: folder, name: $('syncName').value.trim(), join: join }).then(
    (s) => {
      Base.busy('');
      took(s);
      Base.toast(
        join
          ? '✓ המחשב הזה מחובר לפנקס שבתיקייה. הפנקס הקודם שלו נשמר בקובץ גיבוי.'
          : '✓ המחשב הזה מחובר לתיקייה.',
      );
      emit('ledger moved');
    },
    (e) => {
      Base.busy('');
      if (e.code === 'join' && e.reply && e.reply.ledger) return askJoin(e.reply.ledger);
      $('syncOut').textContent = e.message;
    },
  );
}

// The folder holds a ledger already: it is shown before this computer's own is put aside.
function askJoin(l) {
  const parts = [];
  parts.push('בתיקייה יש כבר פנקס' + (l.synagogue ? ' של ' + l.synagogue : '') + ':');
  parts.push(
    (l.members || 0).toLocaleString('he-IL') +
      ' מתפללים, ' +
      (l.entries || 0).toLocaleString('he-IL') +
      ' רישומים',
  );
  if (l.last) parts.push('שינוי אחרון ' + when(l.last) + (l.name ? ' במחשב "' + l.name + '"' : ''));
  Base.ask(
    'להצטרף לפנקס שבתיקייה?',
    parts.join(' ') + '. הפנקס שבמחשב הזה יישמר קודם בקובץ גיבוי, והפנקס שבתיקייה יחליף אותו.',
    '🔗 להצטרף',
    () => connect(true),
  );
}

function disconnect() {
  Base.ask(
    'לנתק את הסנכרון?',
    'הפנקס נשאר במחשב הזה כמו שהוא, ושינויים חדשים כבר לא יעברו למחשב השני.',
    '✂️ לנתק',
    () => {
      Base.api('/api/sync', { folder: null }).then(took, (e) => Base.toast(e.message, null, true));
    },
  );
}

function rename() {
  const name = $('syncName').value.trim();
  if (name && SYNC && name !== SYNC.computer.name)
    Base.api('/api/sync', { name: name }).then(took, (e) => ($('syncOut').textContent = e.message));
}

// The list to review.
const FIELDS = {
  name: 'שם',
  phone: 'טלפון',
  addr: 'כתובת',
  seat: 'מקום',
  tribe: 'כהן/לוי',
  dues: 'דמי חבר',
  note: 'הערה',
  arch: 'ארכיון',
  amt: 'סכום',
  date: 'תאריך',
  kind: 'סוג',
  method: 'אמצעי תשלום',
  member: 'מתפלל',
};

function recordName(table, id, record) {
  if (table === 'members') {
    const m = C.byId(D.members, id) || record;
    return '👤 ' + ((m && m.name) || 'מתפלל');
  }
  if (table === 'entries') {
    const e = C.byId(D.entries, id) || record || {};
    const m = C.byId(D.members, e.member);
    const k = C.KINDS[e.kind];
    return (
      '🧾 ' + (k ? k[1] : 'רישום') + (e.amt ? ' ' + C.money(e.amt) : '') + (m ? ' · ' + m.name : '')
    );
  }
  if (table === 'settings') return '⚙️ הגדרות';
  return '📄 רשומה';
}

function shown(v) {
  if (v === null || v === undefined || v === '') return '(ריק)';
  if (typeof v === 'boolean') return v ? 'כן' : 'לא';
  return typeof v === 'object' ? JSON.stringify(v) : String(v);
}

// A change of a donation receipt from another computer, not taken: it is listed with why, and
// nothing of it can be taken.
function drawReceipt(it, div) {
  const h = document.createElement('h3');
  h.textContent =
    recordName(it.table, it.id, null) + ' · קבלה מס\u05F3 ' + C.recText(it.record.drec);
  div.appendChild(h);
  const why = document.createElement('p');
  why.className = 'revwhy';
  why.textContent =
    'השינוי לא נלקח: קבלה על תרומה לא משנים ולא מוחקים, גם לא ממחשב אחר. ' +
    'טעות מתקנים בקבלת ביטול, ואז קבלה חדשה אם צריך.';
  div.appendChild(why);
  it.values.forEach((v) => {
    const row = document.createElement('div');
    row.className = 'revrow';
    const what = v.dropped
      ? 'לא נלקח: נמחקה'
      : 'לא נלקח: ' +
        Object.keys(v.value || {})
          .map((k) => (FIELDS[k] || k) + ' ' + shown(v.value[k]))
          .join(', ');
    row.innerHTML = '<span>' + esc(what) + byLine(v) + '</span>';
    div.appendChild(row);
  });
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'btn';
  b.textContent = '✓ הבנתי, הקבלה נשארת כמו שהיא';
  b.onclick = () => settle(it.key, 0);
  div.appendChild(b);
}

function drawReview() {
  const box = $('revList');
  const items = SYNC ? SYNC.review : [];
  box.textContent = '';
  $('revNone').hidden = items.length > 0;
  items.forEach((it) => {
    const div = document.createElement('div');
    div.className = 'revitem';
    if (it.kind === 'receipt') {
      drawReceipt(it, div);
      box.appendChild(div);
      return;
    }
    const h = document.createElement('h3');
    h.textContent =
      recordName(it.table, it.id, it.record) +
      (it.kind === 'field'
        ? ' · ' + (FIELDS[it.field] || it.field)
        : ' · נמחק במחשב אחד ושונה בשני');
    div.appendChild(h);
    it.values.forEach((v, i) => {
      const row = document.createElement('div');
      row.className = 'revrow';
      const t = document.createElement('span');
      let what;
      if (it.kind === 'field') what = (i === 0 ? 'בפנקס עכשיו: ' : '') + shown(v.value);
      else if (v.dropped) what = (i === 0 ? 'בפנקס עכשיו: ' : '') + 'נמחק';
      else
        what =
          'שונה: ' +
          Object.keys(v.value || {})
            .map((k) => (FIELDS[k] || k) + ' ' + shown(v.value[k]))
            .join(', ');
      t.innerHTML = esc(what) + byLine(v);
      row.appendChild(t);
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'btn' + (i === 0 ? '' : ' btn--gold');
      if (it.kind === 'field') b.textContent = i === 0 ? '✓ להשאיר' : '↩️ לקחת את הערך הזה';
      else b.textContent = v.dropped ? '✓ להשאיר מחוק' : '↩️ להחזיר את הרשומה';
      b.onclick = () => settle(it.key, v.dropped || it.kind === 'field' ? i : 1);
      if (it.kind === 'deleted' && !v.dropped && i > 1) return div.appendChild(row);
      row.appendChild(b);
      div.appendChild(row);
    });
    box.appendChild(div);
  });
}

function settle(key, take) {
  Base.api('/api/syncreview', { key: key, take: take }).then(
    (s) => {
      took(s);
      emit('ledger moved');
    },
    (e) => Base.toast(e.message, null, true),
  );
}

export function openReview() {
  drawReview();
  Base.open('revDlg');
}

// A record's history: what, when, which computer.
export function showHistory(table, id, title) {
  $('histT').textContent = '🕓 היסטוריה · ' + title;
  const box = $('histList');
  box.textContent = 'טוענים…';
  Base.open('histDlg');
  Base.api('/api/synchistory', { table: table, id: id }).then(
    (list) => {
      box.textContent = '';
      if (!list.length) box.textContent = 'עוד לא נרשם שינוי ברשומה הזאת מאז החיבור לתיקייה.';
      list.forEach((h) => {
        const row = document.createElement('div');
        row.className = 'histrow';
        let what = h.kind === 'make' ? '➕ נוצרה' : h.kind === 'drop' ? '🗑 נמחקה' : '✏️ ';
        if (h.kind === 'edit')
          what += Object.keys(h.fields || {})
            .map((k) => (FIELDS[k] || k) + ': ' + shown(h.fields[k]))
            .join(', ');
        row.innerHTML = esc(what) + byLine(h);
        box.appendChild(row);
      });
    },
    (e) => (box.textContent = e.message),
  );
}

$('syncLine').onclick = openSync;
$('syncRev').onclick = openReview;
$('settingsSync').onclick = openSync;
$('syncPick').onclick = pick;
$('syncGo').onclick = () => connect(false);
$('syncOff').onclick = disconnect;
$('syncName').addEventListener('change', rename);
// The first ask waits for the stored ledger to be drawn, the start having the page to itself;
// a start that takes long does not hold it past a second.
let firstRound = setTimeout(firstAsk, 1000);
function firstAsk() {
  if (!firstRound) return;
  clearTimeout(firstRound);
  firstRound = 0;
  round();
}
on('loaded', () => firstRound && afterFrame(firstAsk));
