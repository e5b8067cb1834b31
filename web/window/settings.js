// The settings dialog, the desktop shortcut, the backup file and the sample ledger.

import { D, editing, ready, setDoc } from './state.js';
import { $, C, amtField, draw, drawShul, duesField, err, savedIn } from './shell.js';
import { save } from './saving.js';

// Settings: every keystroke goes into the document; nothing on screen depends on them.

const TEXTS = {
  settingsName: ['name', 80],
  settingsPhone: ['phone', 30],
  settingsAddress: ['addr', 120],
};

export function openSettings() {
  const s = D.settings;
  $('settingsName').value = s.name;
  $('settingsPhone').value = s.phone;
  $('settingsAddress').value = s.addr;
  $('settingsDues').value = s.dues ? String(s.dues) : '';
  amtField($('settingsDues'));
  $('settingsMessage').value = s.msg;
  $('settingsNameOrder').value = s.nameOrder;
  $('shortcutOut').hidden = true;
  Base.open('settingsDlg');
}

export function setField(e) {
  const el = e.target;
  const s = D.settings;
  if (TEXTS[el.id]) s[TEXTS[el.id][0]] = C.clean(el.value, TEXTS[el.id][1]);
  else if (el.id === 'settingsDues') {
    const dues = duesField(el);
    if (dues === null) return;
    s.dues = dues;
  }
  // Emptied, the reminder has its usual text again at once.
  else if (el.id === 'settingsMessage')
    s.msg = el.value.trim() ? C.cut(el.value, 600) : C.blank().settings.msg;
  // Which word is the surname: the sort by name follows it.
  else if (el.id === 'settingsNameOrder') s.nameOrder = el.value === 'last' ? 'last' : 'first';
  else return;
  if (el.id === 'settingsName') drawShul();
  save();
  if (el.id === 'settingsNameOrder') draw();
}

// A shortcut to the program on the desktop (and, on Windows, in the Start menu). The host says
// where each one is, or once, for a program run from a temporary folder, that it had better be
// copied to a folder of its own first: pressing again makes the shortcut all the same.
export function makeShortcut() {
  const out = $('shortcutOut');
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
