// The settings dialog, the desktop shortcut, the backup file and the sample ledger.

import { D, editing, ready, setDoc } from './state.js';
import { $, C, amtField, draw, drawShul, duesField, err, savedIn } from './shell.js';
import { save } from './saving.js';

// Settings: every keystroke goes into the document; nothing on screen depends on them.

const TEXTS = { sName: ['name', 80], sPhone: ['phone', 30], sAddr: ['addr', 120] };

export function openSettings() {
  const s = D.settings;
  $('sName').value = s.name;
  $('sPhone').value = s.phone;
  $('sAddr').value = s.addr;
  $('sDues').value = s.dues ? String(s.dues) : '';
  amtField($('sDues'));
  $('sMsg').value = s.msg;
  $('sOrd').value = s.nameOrder;
  $('sLnkOut').hidden = true;
  Base.open('setDlg');
}

export function setField(e) {
  const el = e.target;
  const s = D.settings;
  if (TEXTS[el.id]) s[TEXTS[el.id][0]] = C.clean(el.value, TEXTS[el.id][1]);
  else if (el.id === 'sDues') {
    const dues = duesField(el);
    if (dues === null) return;
    s.dues = dues;
  }
  // Emptied, the reminder has its usual text again at once.
  else if (el.id === 'sMsg') s.msg = el.value.trim() ? C.cut(el.value, 600) : C.blank().settings.msg;
  // Which word is the surname: the sort by name follows it.
  else if (el.id === 'sOrd') s.nameOrder = el.value === 'last' ? 'last' : 'first';
  else return;
  if (el.id === 'sName') drawShul();
  save();
  if (el.id === 'sOrd') draw();
}

// A shortcut to the program on the desktop (and, on Windows, in the Start menu). The host says
// where each one is, or once, for a program run from a temporary folder, that it had better be
// copied to a folder of its own first: pressing again makes the shortcut all the same.
export function makeShortcut() {
  const out = $('sLnkOut');
  // One line per [text, path]; a path reads left to right inside the Hebrew line.
  function show(lines, bad) {
    out.textContent = '';
    lines.forEach((l) => {
      const row = document.createElement('div');
      row.textContent = l[0];
      if (l[1]) {
        const p = document.createElement('bdi');
        p.dir = 'ltr';
        p.textContent = l[1];
        row.appendChild(p);
      }
      out.appendChild(row);
    });
    out.classList.toggle('bad', !!bad);
    out.hidden = false;
  }
  Base.api('/api/shortcut', {}).then(
    (r) => {
      if (r.warn) return show([[r.warn]], true);
      const lines = (r.places || []).map((p) => {
        return [p.made ? '✅ נוצר קיצור דרך: ' : '✅ קיצור הדרך כבר נמצא ב: ', p.path];
      });
      if (r.missed) lines.push(['במקום אחד לא הצלחנו: ', r.missed]);
      show(lines, false);
    },
    (e) => {
      show([[e && e.message ? e.message : String(e)]], true);
    },
  );
}

export function saveBackup() {
  Base.api('/api/backupfile', { name: 'גיבוי __TITLE__', data: D }).then((r) => {
    savedIn('קובץ הגיבוי נשמר בתיקייה', r);
  }, err);
}

// The sample replaces the document, so it is offered only to a ledger with nothing in it.
export function offerSample() {
  if (!ready || !editing || D.members.length || D.entries.length) return;
  // The two ways to begin; the empty ledger is the one most begin with.
  Base.ask(
    'איך מתחילים?',
    'אפשר להתחיל בפנקס ריק, או לראות קודם את התוכנה עם מתפללים, נדרים ותשלומים לדוגמה ולמחוק אותם אחר כך.',
    '📒 פנקס ריק',
    null,
    {
      label: '🧪 עם דוגמה',
      run: function () {
        setDoc(C.sample());
        save(true);
        draw();
      },
    },
    { cancel: false },
  );
}
