// Keeping the ledger whole: one window edits at a time, a save refused because the stored ledger
// moved on, the journals closed windows left laid over the stored ledger, a stored ledger that
// could not be read, and restoring a backup with a way back.

import { emit, on } from './events.js';
import {
  BASE,
  D,
  acked,
  editing,
  gone,
  locks,
  ready,
  setAcked,
  setBase,
  setDoc,
  setEditing,
  setLimit,
  setReady,
  setRev,
} from './state.js';
import { $, C, NOT_BACKUP, counted, draw, err, esc, money, pickBackup } from './shell.js';
import { forget, keep, keptJournals, openKept } from './journal.js';
import {
  LOCK,
  ahead,
  chan,
  draftBack,
  dropDraft,
  mb,
  save,
  saves,
  sendWaiting,
  settle,
  settled,
  snap,
  told,
  unjournal,
  warnSize,
} from './saving.js';
import { fullWarn } from './yearclose.js';

let claims = 0; // numbers the lock requests of this window
let held = 0; // the request whose lock this window holds, 0 when none
let queued = null; // aborts this window's place in the lock's queue
export let taking = false; // moving editing to this window
let damaged = ''; // why the stored ledger could not be read ("json", "read"), '' when it was

// A file's size as people read it.
function size(n) {
  return n < 1048576 ? Math.max(1, Math.round(n / 1024)) + ' KB' : mb(n);
}

function counts(d) {
  const n = d.entries.length;
  return (
    counted(d.members.length, 'מתפלל אחד', 'מתפללים') +
    (n === 1 ? ' ו' : ' ו-') +
    counted(n, 'רישום אחד', 'רישומים')
  );
}

// One window edits

let release = null; // gives up the lock this window holds

function claim(opts, then) {
  const n = ++claims;
  let got = false;
  locks
    .request(LOCK, opts, (lock) => {
      if (!lock) {
        then(false);
        return null;
      }
      got = true;
      held = n;
      then(true);
      // Held while the window lives, until taken, or until its host has gone.
      return new Promise((resolve) => {
        release = resolve;
      });
    })
    .catch(() => {
      if (got && held === n) taken();
      else if (!got) then(false);
    });
}

// In line for the lock: it comes when the editing window closes. A browser can keep a closed
// window's lock a good while after its line ended: with no other window's line open, the lock
// is left over, and this window takes it at once.
const ORPHAN_CHECK_MS = 2000;
let orphanT = 0;
function wait() {
  if (queued) return;
  queued = new AbortController();
  claim({ signal: queued.signal }, (ok) => {
    queued = null;
    if (ok) takeOver();
  });
  watchOrphan();
}

function watchOrphan() {
  clearTimeout(orphanT);
  orphanT = setTimeout(() => {
    if (!queued || gone || taking || editing) return;
    leftOver().then((left) => {
      if (!left || !queued || gone || taking || editing) return watchOrphan();
      queued.abort();
      queued = null;
      taking = true;
      claim({ steal: true }, (ok) => {
        if (ok) takeOver();
        else {
          taking = false;
          wait();
        }
      });
    });
  }, ORPHAN_CHECK_MS);
}

// True when no other window holds a line to the host: the lock is nobody's any more.
function leftOver() {
  return Base.othersOnLine().then(
    (n) => {
      return n === 0;
    },
    () => {
      return false;
    },
  );
}

// A window whose host has gone can save nothing: the window of the next start edits at once.
// This one keeps what it had not saved, as the window that edited.
on('host gone', letGo);
function letGo() {
  if (queued) queued.abort();
  queued = null;
  held = 0;
  if (release) release();
  release = null;
}

function taken() {
  held = 0;
  const was = editing;
  moveEditing(false);
  wait();
  if (was) Base.toast('העבודה על הפנקס עברה לחלון אחר.');
}

// The window that edits, asked to give way: it takes no more changes, sends what it has, and says
// so; the asking window then takes the lock.
function yieldEditing() {
  if (!editing) return;
  moveEditing(false);
  sendWaiting();
  settle(() => {
    told('yielded');
  });
}

// Moves editing here: the editing window saves what it has, then this one takes the lock and
// loads the latest document.
function take() {
  if (taking || editing) return;
  taking = true;
  Base.busy('מעבירים את העבודה לחלון הזה...');
  let done = false;
  function go() {
    if (done) return;
    done = true;
    if (queued) {
      queued.abort();
      queued = null;
    }
    claim({ steal: true }, (ok) => {
      if (ok) takeOver();
      else {
        taking = false;
        Base.busy('');
      }
    });
  }
  gotYielded = go;
  told('yield');
  setTimeout(go, 3000);
}
let gotYielded = null;

function takeOver() {
  taking = true;
  Base.busy('טוענים את הפנקס המעודכן...');
  Base.api('/api/state')
    .then((st) => {
      // What the window that closed kept in the origin's storage is opened first.
      return openKept().then(() => {
        return st;
      });
    })
    .then(
      (st) => {
        taking = false;
        Base.busy('');
        moveEditing(true);
        begin(st);
        Base.toast('✓ עכשיו עובדים על הפנקס בחלון הזה.');
      },
      (e) => {
        taking = false;
        Base.busy('');
        Base.toast(e.message, [{ label: '🔄 לנסות שוב', run: takeOver }], true);
      },
    );
}

// The window that only shows the ledger follows the saves of the one that edits.
let refreshT = 0;
function refresh() {
  clearTimeout(refreshT);
  refreshT = setTimeout(() => {
    if (editing || taking) return;
    Base.api('/api/state').then(
      (st) => {
        if (!editing && !taking) takeState(st);
      },
      () => {},
    );
  }, 1000);
}

if (chan) {
  chan.onmessage = function (m) {
    const t = m.data && m.data.t;
    if (gone) return;
    if (t === 'yield') yieldEditing();
    else if (t === 'yielded' && gotYielded) gotYielded();
    else if (t === 'saved' && !editing) refresh();
  };
}

// Editing comes to this window or leaves it.
function moveEditing(on) {
  setEditing(on);
  emit('editing moved', on);
}
on('editing moved', ui);

// What the window lets the user do: everything, or, while another window edits or the stored
// ledger is unread, only look, under a bar that says why and what to do.
function ui() {
  const other = !editing;
  const shut = other || !!damaged || !ready;
  $('keepBar').hidden = !(other || damaged);
  $('keepText').textContent = other
    ? 'הפנקס פתוח בחלון אחר'
    : 'לא הצלחנו לקרוא את הפנקס השמור. עד שתבחרו מה לעשות, לא נשמר כלום.';
  $('keepBtn').textContent = other ? '✍️ לעבוד בחלון הזה' : '🛟 מה עושים?';
  document
    .querySelectorAll('main.wrap, #addMemberBtn, #importBtn, #settingsBtn, #backupBtn')
    .forEach((el) => {
      el.inert = shut;
    });
}

// The stored ledger as "/api/state" hands it over. False when it could not be read. cur: the
// congregant whose card stays open, drawn as the same card (the field being typed in it stays).
// quiet: drawn by the caller, once it has laid more over it. made: st.data is a document
// normalize made already.
function takeState(st, cur, quiet, made) {
  if (st && st.limit > 0) setLimit(st.limit);
  setRev(st && typeof st.rev === 'string' ? st.rev : '');
  damaged = st && st.dataError ? String(st.dataError) : '';
  emit('loaded', true);
  if (damaged) {
    setReady(false);
    setDoc(C.blank());
    setBase(null);
    ui();
    draw();
    if (editing) showDamaged();
    return false;
  }
  setDoc(made ? st.data : C.normalize(st ? st.data : null));
  // What the host holds now: the journal counts changes from here, never the ones of a window
  // that saved meanwhile, nor those a refused save could not keep.
  setBase(snap(D));
  setAcked(C.mark(D));
  if (cur && C.byId(D.members, cur)) D.cur = cur;
  setReady(true);
  ui();
  if (!quiet) draw();
  return true;
}

// The window that edits takes the stored ledger with what closed windows left: the journals
// laid over it, the draft's parts back in their pieces; its text is made ahead for the saves.
// made: st.data is a document normalize made already.
export function begin(st, made) {
  if (!takeState(st, '', editing, made) || !editing) return;
  // The stored size at once; the text made ahead says it again exactly.
  if (st.size > 0) warnSize(st.size);
  layJournals(st);
  draw();
  if (draftBack(st ? st.draft : null)) draw();
  fullWarn(); // yearclose.js
  clearJournal();
  ahead();
}

// The host folded another computer's changes into the stored ledger: the window takes it, the
// open card staying open.
on('ledger moved', moved);
function moved() {
  Base.api('/api/state').then(
    (st) => {
      if (!takeState(st, D.cur)) return;
      unjournal();
    },
    () => {},
  );
}

// A save refused: the stored ledger moved on since this window read it. The window takes the
// latest and says what of its own it could not keep.
on('save refused', refused);
function refused() {
  const mine = D;
  const base = BASE;
  Base.busy('הפנקס השתנה בחלון אחר. טוענים את המעודכן...');
  Base.api('/api/state').then(
    (st) => {
      Base.busy('');
      saves.on('reloaded');
      if (!takeState(st, mine.cur)) return;
      const latest = D;
      // A receipt number given here may be on paper already: it is never given again.
      if (mine.settings.rec > D.settings.rec || mine.settings.drec > D.settings.drec) {
        D.settings.rec = Math.max(D.settings.rec, mine.settings.rec);
        D.settings.drec = Math.max(D.settings.drec, mine.settings.drec);
        save(true);
      }
      // So is one of another computer's series, given here while the two sync.
      for (let slot = 1; slot < 10; slot++) {
        for (const f of [C.recField(slot), C.drecField(slot)]) {
          if (mine.settings[f] > (D.settings[f] || 0)) {
            D.settings[f] = mine.settings[f];
            save(true);
          }
        }
      }
      draw();
      const lost = lostChanges(base, mine, latest);
      if (lost.length) {
        Base.ask(
          'השינויים האלה לא נשמרו',
          'הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש. מה שעשיתם כאן ולא נשמר: ' +
            lost.join('; ') +
            '. אפשר לרשום אותם שוב.',
          'הבנתי',
          null,
          null,
          { cancel: false },
        );
      } else {
        Base.toast('הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש.');
      }
      unjournal();
      settled();
    },
    (e) => {
      Base.busy('');
      saves.on('unreloaded');
      Base.toast(e.message, [{ label: '🔄 לנסות שוב', run: refused }], true);
    },
  );
}

// The user's changes between base and mine that the latest ledger does not hold, in words:
// a change another window made the same way, or a save that got through after all, is no loss.
function lostChanges(base, mine, latest) {
  if (!base) return [];
  let out = [];
  const names = new Map();
  base.members.concat(mine.members).forEach((m) => {
    names.set(m.id, m.name);
  });
  function line(e) {
    return (
      C.KINDS[e.kind][1] +
      ' ' +
      money(e.amt) +
      ' ל' +
      (names.get(e.member) || 'מתפלל') +
      (e.rec ? ' (אישור ' + e.rec + ')' : '')
    );
  }
  function diff(was, now, held, said) {
    const kept = new Set(was);
    const before = new Map();
    was.forEach((r) => {
      before.set(r.id, r);
    });
    const there = new Map();
    held.forEach((r) => {
      there.set(r.id, r);
    });
    const ids = new Set();
    now.forEach((r) => {
      ids.add(r.id);
      if (kept.has(r)) return;
      const h = there.get(r.id);
      if (h && JSON.stringify(h) === JSON.stringify(r)) return;
      out.push((before.has(r.id) ? said.changed : said.added) + said.what(r));
    });
    was.forEach((r) => {
      if (!ids.has(r.id) && there.has(r.id)) out.push('מחיקת ' + said.what(r));
    });
  }
  diff(base.members, mine.members, latest.members, {
    added: 'מתפלל חדש: ',
    changed: 'פרטי ',
    what: function (m) {
      return m.name;
    },
  });
  diff(base.entries, mine.entries, latest.entries, { added: '', changed: 'שינוי ב', what: line });
  function plain(json) {
    const s = JSON.parse(json);
    delete s.rec;
    return JSON.stringify(s);
  }
  const mineSet = plain(JSON.stringify(mine.settings));
  if (plain(base.settings) !== mineSet && plain(JSON.stringify(latest.settings)) !== mineSet)
    out.push('ההגדרות');
  Object.keys(base.lists).forEach((k) => {
    if (k === 'members' || k === 'entries') return;
    const was = base.lists[k];
    const now = mine[k] || [];
    const same =
      was.length === now.length &&
      was.every((r, i) => {
        return r === now[i];
      });
    if (!same && JSON.stringify(now) !== JSON.stringify(latest[k] || [])) {
      out.push(k === 'yz' ? 'רשימת היארצייטים' : 'שינויים נוספים');
    }
  });
  if (out.length > 8) out = out.slice(0, 8).concat('ועוד ' + (out.length - 8));
  return out;
}

function showDamaged() {
  $('lostWhy').textContent =
    damaged === 'read'
      ? 'אי אפשר לפתוח את הקובץ של הפנקס (ייתכן שאין הרשאה לקרוא אותו).'
      : 'הקובץ של הפנקס פגום: הוא לא נראה כמו פנקס שלם (ייתכן שנקטע באמצע).';
  Base.open('lostDlg');
  listBackups($('lostList'));
}

function newLedger() {
  Base.ask(
    'להתחיל פנקס חדש וריק?',
    'כל המתפללים והרישומים של הפנקס שלא נקרא לא יופיעו בו. הקובץ שלא נקרא לא יימחק: הוא יישמר בצד, בתיקיית הנתונים של התוכנה.',
    '🆕 פנקס חדש',
    () => {
      setDoc(C.blank());
      setBase(snap(D));
      setAcked(C.mark(D));
      damaged = '';
      setReady(true);
      Base.close('lostDlg');
      ui();
      save(true);
      draw();
    },
    null,
    { danger: true },
  );
}

// The dated backups, newest first, each with its size and counts and a way back to it.
let listing = 0;
const backupTimes = new Map(); // day: when its backup was written (ms), as the list last said
export function listBackups(box) {
  const n = ++listing;
  box.textContent = 'טוענים את הגיבויים היומיים...';
  Base.api('/api/backups').then(
    (list) => {
      if (n !== listing) return;
      if (!list.length) {
        box.textContent = 'עוד אין גיבויים יומיים.';
        return;
      }
      list.forEach((b) => {
        backupTimes.set(b.day, b.time);
      });
      box.innerHTML = list
        .map((b) => {
          return (
            '<div class="bkrow"><b>📅 ' +
            esc(C.dShow(b.day)) +
            '</b><span class="sm"><bdi dir="ltr">' +
            esc(size(b.size)) +
            '</bdi>' +
            ' · <span data-n="' +
            esc(b.day) +
            '">…</span></span><button type="button" class="btn sbtn" data-day="' +
            esc(b.day) +
            '">↩️ שחזור</button></div>'
          );
        })
        .join('');
      // Counts one backup at a time, while the list is up.
      let i = 0;
      function next() {
        if (n !== listing || i >= list.length || box.closest('.overlay').hidden) return;
        const day = list[i++].day;
        Base.api('/api/backupread', { day: day }).then(
          (v) => {
            const el = box.querySelector('[data-n="' + day + '"]');
            if (el) el.textContent = counts(C.normalize(v));
            next();
          },
          () => {
            const el = box.querySelector('[data-n="' + day + '"]');
            if (el) el.textContent = 'לא נקרא';
            next();
          },
        );
      }
      next();
    },
    (e) => {
      if (n === listing) box.textContent = e.message;
    },
  );
}

function pickDay(e) {
  const b = e.target.closest('button[data-day]');
  if (!b) return;
  const day = b.getAttribute('data-day');
  Base.api('/api/backupread', { day: day }).then((v) => {
    const w = backupWhen(day);
    restoreDoc(v, 'הגיבוי היומי מ-' + w, 'בגיבוי היומי מ-' + w);
  }, err);
}

// The day of a dated backup, with the time it was made while its file still says so (a file
// copied or touched since tells another day).
function backupWhen(day) {
  const t = backupTimes.get(day);
  const d = t > 0 ? new Date(t) : null;
  const same =
    !!d && d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) === day;
  return C.dShow(day) + (same ? ' בשעה ' + two(d.getHours()) + ':' + two(d.getMinutes()) : '');
}

// Restoring

function two(n) {
  return n < 10 ? '0' + n : String(n);
}

function stamp(t) {
  const d = new Date(t);
  return (
    d.getFullYear() +
    '-' +
    two(d.getMonth() + 1) +
    '-' +
    two(d.getDate()) +
    ' ' +
    two(d.getHours()) +
    '-' +
    two(d.getMinutes()) +
    '-' +
    two(d.getSeconds())
  );
}

function shownTime(t) {
  const d = new Date(t);
  const key = d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  return C.dShow(key) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

function restoreText(text, when, at) {
  let v;
  try {
    v = JSON.parse(text);
  } catch (e) {
    Base.toast(NOT_BACKUP, null, true);
    return;
  }
  restoreDoc(v, when, at);
}

// The current ledger is kept as a backup file first; afterwards a message offers the way back.
// when names the backup ("הגיבוי היומי מ-..."), at says "in it" ("בגיבוי היומי מ-...").
function restoreDoc(v, when, at) {
  const d = C.normalize(v);
  Base.ask(
    'לחזור לגיבוי?',
    at +
      ': ' +
      counts(d) +
      '.' +
      (ready
        ? ' עכשיו בפנקס: ' + counts(D) + '. מה שיש עכשיו יוחלף, ולפני כן יישמר כקובץ גיבוי.'
        : ' הוא יבוא במקום הפנקס שלא נקרא, והקובץ שלא נקרא יישמר בצד.'),
    '📥 שחזור',
    () => {
      if (!ready) {
        put(d, when, null);
        return;
      }
      const now = D;
      Base.busy('שומרים עותק של הפנקס הנוכחי...');
      Base.api('/api/backupfile', {
        name: 'גיבוי __TITLE__ לפני שחזור ' + stamp(Date.now()),
        data: now,
        quiet: true,
      }).then(
        (r) => {
          Base.busy('');
          put(d, when, { doc: now, path: String(r.path || '') });
        },
        (e) => {
          Base.busy('');
          Base.toast(
            'השחזור לא נעשה, כי לא הצלחנו לשמור קודם עותק של הפנקס הנוכחי: ' + e.message,
            null,
            true,
          );
        },
      );
    },
    null,
    { danger: true },
  );
}

function put(d, when, prev) {
  // A receipt number once given is never given again: the counter is the larger of the two.
  if (prev && prev.doc.settings.rec > d.settings.rec) d.settings.rec = prev.doc.settings.rec;
  if (prev && prev.doc.settings.drec > d.settings.drec) d.settings.drec = prev.doc.settings.drec;
  setDoc(d);
  if (!ready) {
    setBase(snap(C.blank()));
    setAcked(C.mark(C.blank()));
    damaged = '';
    setReady(true);
    ui();
  }
  Base.close('lostDlg');
  Base.close('backupDlg');
  save(true);
  draw();
  const file = prev ? prev.path.split(/[\\/]/).pop() : '';
  Base.toast(
    '✓ שוחזר ' +
      when +
      ': ' +
      counts(d) +
      '.' +
      (prev ? ' מה שהיה קודם נשמר בקובץ "\u2068' + file + '\u2069".' : ''),
    prev
      ? [
          {
            label: '↩️ ביטול השחזור',
            run: function () {
              undoRestore(prev.doc);
            },
          },
        ]
      : null,
  );
}

function undoRestore(doc) {
  if (D.settings.rec > doc.settings.rec) doc.settings.rec = D.settings.rec;
  if (D.settings.drec > doc.settings.drec) doc.settings.drec = D.settings.drec;
  setDoc(doc);
  save(true);
  draw();
  Base.toast('✓ השחזור בוטל: הפנקס חזר להיות כמו שהיה לפניו (' + counts(D) + ').');
}

$('keepBtn').onclick = function () {
  if (!editing) take();
  else if (damaged) showDamaged();
};
$('lostOpen').onclick = pickBackup;
$('lostNew').onclick = newLedger;
$('lostList').onclick = pickDay;
$('backupList').onclick = pickDay;

// Resolves once the window knows whether it edits: the stored ledger is taken only then.
export const lockAnswered = new Promise((resolve) => {
  if (!locks) return resolve();
  claim({ ifAvailable: true }, (ok) => {
    if (ok) {
      moveEditing(true);
      return resolve();
    }
    leftOver().then((left) => {
      if (!left) {
        moveEditing(false);
        wait();
        return resolve();
      }
      claim({ steal: true }, (got) => {
        moveEditing(got);
        if (!got) wait();
        resolve();
      });
    });
  });
});

// A closing window lets go of the lock as it closes, after its last saves went out.
addEventListener('pagehide', () => {
  if (queued) queued.abort();
  queued = null;
  if (release) release();
  release = null;
  held = 0;
});

// At the start, once the stored ledger is read: the journals that closing windows left are laid
// over it and saved, when the stored ledger is still the one they were made against. One that
// the stored ledger already holds (the closing save got through after all) is only cleared; one
// made against another ledger (a window left open saved since) is offered, as laying it could
// undo what was saved after it. The save goes out at once, and the draft then goes without the
// journal it came with: until the save is in, each draft carries this window's own journal of
// what it laid (draftBody), so that neither a draft landing last nor the window closing meanwhile
// loses it.
let laidOne = false; // a journal was laid: the ledger is saved once the draft is back
let journalLeft = false; // the draft came with a journal, cleared once the draft is back
function layJournals(st) {
  const d = st && st.draft;
  const left =
    d && typeof d === 'object' && d.journal && typeof d.journal === 'object' ? d.journal : null;
  journalLeft = !!left;
  const found = [];
  const offered = [];
  if (left) found.push(left);
  keptJournals().forEach((k) => {
    const j = k && k.journal;
    if (
      !j ||
      typeof j !== 'object' ||
      found.some((c) => {
        return c.id === j.id;
      })
    )
      return;
    if (k.why === 'gone') offered.push(j);
    else found.push(j);
  });
  if (!found.length && !offered.length) return;
  let now = JSON.stringify(D);
  const base = C.sign(acked);
  let laid = false;
  const ask = [];
  found.concat(offered).forEach((j, i) => {
    const next = C.lay(D, j);
    const text = JSON.stringify(next);
    if (text === now) return;
    if (i >= found.length || j.base !== base) {
      ask.push(j);
      return;
    }
    setDoc(next);
    now = text;
    laid = true;
  });
  // Those asked about stay where they are until kept again, sealed, as the host's gone.
  forget(
    found
      .concat(offered)
      .filter((j) => {
        return ask.indexOf(j) < 0;
      })
      .map((j) => {
        return j.id;
      }),
  );
  ask.forEach((j) => {
    keep(j, 'gone');
  });
  laidOne = laid;
  if (laid) Base.toast('✓ השינויים מרגע סגירת החלון נשמרו.');
  if (ask.length) offerKept(ask);
}

// After the pieces took their parts of the draft back: the ledger the journals were laid over is
// saved, and the draft goes without the journal it came with.
function clearJournal() {
  if (laidOne) save(true);
  laidOne = false;
  if (!journalLeft) return;
  journalLeft = false;
  dropDraft('journal');
}

// Journals of windows whose host had gone are offered, not laid: the user was told they would
// be; and so are those made against another ledger. Giving them up is the destructive choice, so
// it is the red one. Until the user chooses, they stay kept.
function offerKept(list) {
  const n = list.reduce((s, j) => {
    return s + C.journalSize(j);
  }, 0);
  const ids = list.map((j) => {
    return j.id;
  });
  Base.ask(
    'להחזיר את מה שלא נשמר?',
    'בחלון קודם של התוכנה ' +
      (n === 1
        ? 'היה שינוי אחד שלא נשמר. להחזיר אותו לפנקס?'
        : 'היו ' + n + ' שינויים שלא נשמרו. להחזיר אותם לפנקס?'),
    '🗑️ לוותר עליהם',
    () => {
      forget(ids);
    },
    {
      label: '↩️ להחזיר',
      run: function () {
        list.forEach((j) => {
          setDoc(C.lay(D, j));
        });
        forget(ids);
        save(true);
        draw();
        Base.toast('✓ השינויים הוחזרו לפנקס.');
      },
    },
  );
}

export function readBackup() {
  const f = this.files && this.files[0];
  if (!f) return;
  const rd = new FileReader();
  rd.onload = function () {
    const when = 'קובץ הגיבוי "' + f.name + '" מ-' + shownTime(f.lastModified);
    restoreText(rd.result, when, 'ב' + when);
  };
  rd.onerror = function () {
    Base.toast(NOT_BACKUP, null, true);
  };
  rd.readAsText(f, 'utf-8');
}
