// Closing a year into an archive file of its own, the way out of a ledger near its entry cap:
// a backup file of the whole ledger first, the year's closing printout, and then one change
// that takes the year's entries out and carries each balance in (Core.closeYear).

import { on } from './events.js';
import { D, REV } from './state.js';
import { $, C, ROOM_HOW, TO_CLOSE, counted, draw, esc, prn, savedIn } from './shell.js';
import { dataUnsaved, save, saves, settle } from './saving.js';

// From here on the window says, now and then, that the ledger is filling up.
const FULL_SOON = Math.floor(C.MAX_ENTRIES * 0.9);
const FULL_STEP = C.MAX_ENTRIES / 100; // said again after each further hundredth
let fullSaid = -1; // the hundredth it was last said at

function fullText() {
  const n = D.entries.length;
  return (
    'בפנקס יש ' +
    n.toLocaleString('he-IL') +
    ' רישומים, ויכולים להיות בו עד ' +
    C.MAX_ENTRIES.toLocaleString('he-IL') +
    '. כשיתמלא, לא יהיה אפשר לרשום בו עוד. ' +
    ROOM_HOW
  );
}

function fullDue() {
  const n = D.entries.length;
  if (n < FULL_SOON) {
    fullSaid = -1;
    return false;
  }
  const step = Math.floor(n / FULL_STEP);
  if (step <= fullSaid) return false;
  fullSaid = step;
  return true;
}

// At the start: the ledger as it was read.
export function fullWarn() {
  if (fullDue()) Base.toast(fullText(), [TO_CLOSE], true);
}

// What a recording says, with the warning after it when it is due.
export function saidAdded(text, buttons) {
  if (fullDue()) Base.toast(text + ' ' + fullText(), (buttons || []).concat([TO_CLOSE]), true);
  else Base.toast(text, buttons);
}

on('year close asked', openYearClose);
function openYearClose() {
  const sel = $('yearCloseYear');
  const was = sel.value;
  sel.innerHTML = C.closable(D)
    .map((y) => {
      return '<option value="' + esc(y.value) + '">' + esc(y.name) + '</option>';
    })
    .join('');
  sel.selectedIndex = sel.options.length - 1; // the oldest first
  if (was) sel.value = was;
  if (!sel.value) sel.selectedIndex = sel.options.length - 1;
  drawYearClose();
  Base.open('yearCloseDlg');
}

function yearChosen() {
  const o = $('yearCloseYear').selectedOptions[0];
  return o ? { Y: o.value, name: o.textContent } : null;
}

// ", and n balances will be written", or written already (done).
function carriedText(n, done) {
  if (n === 1) return ', ויתרה אחת ' + (done ? 'נרשמה' : 'תירשם');
  return ', ו-' + n.toLocaleString('he-IL') + ' יתרות ' + (done ? 'נרשמו' : 'יירשמו');
}

function drawYearClose() {
  const y = yearChosen();
  const r = y ? C.closeYear(D, y.Y) : null;
  $('yearCloseGo').disabled = $('yearClosePrint').disabled = !r || !r.gone;
  if (!r || !r.gone) {
    $('yearCloseSum').textContent = 'אין עדיין שנה שהסתיימה ויש בה רישומים.';
    return;
  }
  $('yearCloseSum').textContent =
    'עד סוף ' +
    y.name +
    ': ' +
    counted(r.gone, 'רישום אחד יעבור', 'רישומים יעברו') +
    ' לקובץ הארכיון' +
    (r.carried
      ? carriedText(r.carried) + ' ב-' + C.dShow(r.from) + ' כיתרה מועברת.'
      : '. אין יתרות להעביר.') +
    ' אחרי הסגירה יהיו בפנקס ' +
    r.entries.length.toLocaleString('he-IL') +
    ' רישומים.';
}

function closeJob(d, Y) {
  return { data: d, kind: 'close', year: Y };
}

function askYearClose() {
  const y = yearChosen();
  const r = y ? C.closeYear(D, y.Y) : null;
  if (!r || !r.gone) return;
  const withPdf = $('yearClosePdf').checked;
  Base.ask(
    '📦 לסגור את שנת ' + y.name + '?',
    'קודם יישמר בתיקייה קובץ ארכיון של כל הפנקס כפי שהוא עכשיו' +
      (withPdf ? ', ואחריו PDF של סגירת השנה' : '') +
      '. אחר כך ' +
      counted(
        r.gone,
        'רישום אחד עד סוף ' + y.name + ' יוסר',
        'רישומים עד סוף ' + y.name + ' יוסרו',
      ) +
      ' מהפנקס' +
      (r.carried ? carriedText(r.carried) + ' ב-' + C.dShow(r.from) + ' כיתרה מועברת' : '') +
      '. אף יתרה לא תשתנה.',
    '📦 לסגור את השנה',
    () => {
      closeYearNow(y, withPdf);
    },
  );
}

function sameList(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Resolves once every change is saved, with whether they all were.
function allSaved() {
  return new Promise((resolve) => {
    saves.flush();
    settle(() => {
      resolve(!dataUnsaved());
    });
  });
}

// The archive file first: nothing leaves the ledger unless it was written. It is the stored
// ledger itself, which the host copies (a ledger near the host's limit would not fit in a request
// with its name around it), once every change made here is in it. The document as it was is
// what the printout and the undo hold.
function closeYearNow(y, withPdf) {
  function stop(e) {
    Base.busy('');
    Base.toast(
      (e && e.message ? e.message + ' ' : '') + 'השנה לא נסגרה, והפנקס נשאר כפי שהיה.',
      null,
      true,
    );
  }
  Base.busy('שומרים את קובץ הארכיון...');
  allSaved().then((ok) => {
    // Without a revision the host has no stored ledger to copy.
    if (!ok || !REV) return stop({ message: 'השינויים האחרונים עוד לא נשמרו.' });
    closeSaved(y, withPdf, stop);
  });
}

function closeSaved(y, withPdf, stop) {
  const doc = D;
  const before = D.entries.slice();
  const start = D.settings.start;
  const r = C.closeYear(D, y.Y);
  if (!r || !r.gone) return stop(null);
  const was = Object.assign({}, D, { entries: before });
  Base.api('/api/backupfile', { name: 'ארכיון __TITLE__ עד סוף ' + y.name, rev: REV, quiet: true })
    .then((reply) => {
      const printed = withPdf
        ? (Base.busy('מכינים PDF של סגירת השנה...'),
          Base.api('/api/pdf', {
            name: 'סגירת שנת ' + y.name,
            data: C.slim(closeJob(was, y.Y)),
            parts: [],
          }))
        : Promise.resolve(null);
      return printed.then(() => {
        Base.busy('');
        // A change that came in meanwhile (another window's, taken after a refused save) is not
        // in the archive: the year stays open, to be closed again.
        if (D !== doc || !sameList(D.entries, before)) {
          Base.toast(
            'הפנקס השתנה בזמן השמירה, ולכן השנה לא נסגרה. קובץ הארכיון נשמר. נסו שוב.',
            null,
            true,
          );
          return;
        }
        D.entries = r.entries;
        const closed = r.entries.slice(); // what the undo finds, unless anything changed since
        D.settings.rec = Math.max(D.settings.rec, r.settings.rec);
        D.settings.start = r.settings.start;
        save();
        draw();
        Base.close('yearCloseDlg');
        savedIn(
          '✓ שנת ' +
            y.name +
            ' נסגרה: ' +
            counted(r.gone, 'רישום אחד עבר', 'רישומים עברו') +
            ' לקובץ הארכיון' +
            (r.carried ? carriedText(r.carried, true) + ' כיתרה מועברת' : '') +
            (withPdf ? '. הארכיון וה-PDF נשמרו בתיקייה' : '. הארכיון נשמר בתיקייה'),
          reply,
          [
            {
              label: '↩ ביטול',
              run: function () {
                if (D !== doc || !sameList(D.entries, closed)) {
                  Base.toast(
                    'כבר נרשמו שינויים אחרי הסגירה, ולכן היא נשארה. הכול שמור בקובץ הארכיון.',
                    null,
                    true,
                  );
                  return;
                }
                D.entries = before;
                D.settings.start = start;
                save();
                draw();
                Base.toast('סגירת השנה בוטלה.');
              },
            },
          ],
        );
      });
    })
    .catch(stop);
}

$('yearCloseBtn').onclick = openYearClose;
$('yearCloseYear').onchange = drawYearClose;
$('yearCloseGo').onclick = askYearClose;
$('yearClosePrint').onclick = function () {
  const y = yearChosen();
  if (y) prn(closeJob(D, y.Y));
};
