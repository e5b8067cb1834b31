// Start: read the stored ledger, then wire the header, the dialogs and the tabs.

import { on } from './events.js';
import { ready, setUnread } from './state.js';
import { $, ABOUT, C, draw, duesField, figure, pickBackup, tab } from './shell.js';
import { openKept } from './journal.js';
import { hostGone } from './saving.js';
import { makeShortcut, offerSample, openSettings, saveBackup, setField } from './settings.js';
import { begin, listBackups, lockAnswered, readBackup, taking } from './keep.js';
import { addMember, edLists } from './congregants.js';

// The controls take changes once the stored ledger is in; until then a line says it is coming,
// or, when it could not be had, that it is not there.
on('loaded', loaded);
function loaded(ok) {
  $('loading').hidden = ok;
  $('loading').textContent = ok ? '' : 'הפנקס לא נטען, ולכן אי אפשר לשנות בו דבר עכשיו.';
  ['addMemberBtn', 'importBtn', 'settingsBtn', 'backupBtn'].forEach((id) => {
    $(id).inert = !ok;
  });
  document.querySelector('main').inert = !ok;
}

// The stored bytes up to which reading, making and drawing the ledger fit one short task.
const SMALL = 4 << 20;
const SLICE = 50000; // the entries made in one task

on('load asked', start);
function start() {
  $('loading').hidden = false;
  $('loading').textContent = 'טוענים את הפנקס…';
  setUnread(false);
  Base.start(ABOUT, { firstRunDone: offerSample, gone: hostGone }).then(
    (st) => {
      // The journals kept in the origin's storage are opened before the ledger is taken.
      return Promise.all([lockAnswered, openKept()]).then(() => {
        let made = false;
        // Editing may have come to this window meanwhile, with a newer ledger.
        function take() {
          if (!ready && !taking) begin(st, made);
        }
        // A small ledger is taken at once; a large one in tasks of their own, the page answering
        // between them: its records made a slice at a time, its figures and years walked, the
        // ledger taken and drawn.
        if (!(st && st.size > SMALL) || st.dataError) return take();
        const steps = C.normalizing(st.data, SLICE);
        function step() {
          const r = steps.next();
          return r.done ? r.value : Base.inTask(step);
        }
        return Base.inTask(step)
          .then((data) => {
            st.data = data;
            made = true;
            // What the first draw walks the whole ledger for, ahead: its figures and its years.
            return Base.inTask(() => {
              figure(st.data);
              C.years(st.data);
            });
          })
          .then(() => Base.inTask(take));
      });
    },
    (e) => {
      setUnread(true);
      loaded(false);
      Base.busy('');
      Base.toast(
        e && e.message ? e.message : String(e),
        [{ label: '🔄 לנסות שוב', run: start }],
        true,
      );
    },
  );
}

$('addMemberBtn').onclick = addMember;
$('settingsBtn').onclick = openSettings;
$('settingsDlg').addEventListener('input', setField);
$('settingsDlg').addEventListener('change', (e) => {
  if (e.target.id === 'settingsDues') duesField(e.target, true);
});
$('shortcutBtn').onclick = makeShortcut;
$('backupBtn').onclick = function () {
  Base.open('backupDlg');
  listBackups($('backupList'));
};
$('backupSave').onclick = saveBackup;
$('backupOpen').onclick = pickBackup;
$('backupFile').onchange = readBackup;
$('goneClose').onclick = function () {
  window.close();
};
$('updateBtn').onclick = function () {
  Base.showAbout(false);
  $('updBtn').click();
};
$('aboutBtn').onclick = function () {
  Base.showAbout(false);
};
document.querySelector('.tabs').addEventListener('click', (e) => {
  const b = e.target.closest('[role=tab]');
  if (b) tab(b.getAttribute('data-tab'));
});
document.querySelector('.tabs').addEventListener('keydown', (e) => {
  const all = Array.prototype.slice.call(document.querySelectorAll('.tabs [role=tab]'));
  const at = all.indexOf(document.activeElement);
  if (at < 0) return;
  // Right to left: the next tab is the one on the left.
  const to = { ArrowLeft: at + 1, ArrowRight: at - 1, Home: 0, End: all.length - 1 }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  const b = all[(to + all.length) % all.length];
  tab(b.getAttribute('data-tab'));
  b.focus();
});

edLists();
draw();
start();
