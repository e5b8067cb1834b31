// Hebrew calendar in the window: the calendar settings, dates with their Hebrew date, and the
// batch sheet's date and occasion offered from the calendar.

import { D } from './state.js';
import { $, C, draw } from './shell.js';
import { save } from './saving.js';

// The date of a card row: one small line under the other, in the order the settings choose.
export function hdCell(k) {
  const c = C.dShow(k);
  const mode = D.settings.hd;
  const h = mode === 'civil' || !c ? '' : C.hDate(k);
  if (!h) return c;
  return mode === 'heb'
    ? h + '<small class="hd">' + c + '</small>'
    : c + '<small class="hd">' + h + '</small>';
}

// The calendar settings: where the readings are, how dates show, how the reports count.
function hSettings() {
  const s = D.settings;
  $('settingsIsrael').value = s.il ? 'il' : 'out';
  $('settingsHebrewDates').value = s.hd;
  $('settingsHebrewYears').checked = s.hy;
  $('settingsAdar').value = s.adar;
  $('settingsYahrzeitMessage').value = s.ymsg;
}

function hSetField(e) {
  const el = e.target;
  const s = D.settings;
  if (el.id === 'settingsIsrael') s.il = el.value !== 'out';
  else if (el.id === 'settingsHebrewDates') s.hd = el.value;
  else if (el.id === 'settingsHebrewYears') s.hy = el.checked;
  else if (el.id === 'settingsAdar')
    s.adar = C.normalize({ settings: { adar: el.value } }).settings.adar;
  else if (el.id === 'settingsYahrzeitMessage') s.ymsg = el.value.slice(0, 600);
  else return;
  save();
  // What they change shows on every tab: the occasion offered, the dates, the months.
  if (el.id !== 'settingsYahrzeitMessage') draw();
}

// With the reports by the Hebrew calendar, a congregant's yearly summary runs from Rosh
// Hashanah: in its first three months the year just ended is the one donors ask for.
export function hSummaryYear() {
  const list = C.hYears(D);
  const now = C.hebrew(C.today());
  const want = String(now.m < 4 ? now.y - 1 : now.y);
  for (let i = 0; i < list.length; i++) if (list[i].value === want) return list[i];
  return list[0];
}

export function hYearOptions(sel) {
  const chosen = hSummaryYear().value;
  sel.innerHTML = C.hYears(D)
    .map((y) => {
      return (
        '<option value="' +
        y.value +
        '"' +
        (y.value === chosen ? ' selected' : '') +
        '>' +
        y.name +
        '</option>'
      );
    })
    .join('');
}

// The batch sheet's date and occasion. The date starts at the latest Sabbath or festival day;
// the occasion shown is the one typed for that date, else the date's own, offered.
export function bDay() {
  const v = $('batchDate').value;
  return C.okDate(v) ? v : C.lastHoly(C.today(), D.settings.il);
}

function bOccFor(k) {
  const s = D.settings;
  return s.occd === k ? s.occ : C.occasion(k, s.il);
}

// redraw: the sheet drawn again, not its date changed; a field being typed into is left alone
// then (a date being typed is no date until its last digit).
export function bDefaults(redraw) {
  const date = $('batchDate');
  const typed = redraw ? document.activeElement : null;
  if (!date.value && date !== typed) date.value = C.lastHoly(C.today(), D.settings.il);
  const occ = $('batchOccasion');
  const want = bOccFor(bDay());
  // Left alone while it says the same: a blank just typed at its end must survive a redraw.
  if (C.clean(occ.value, 80) !== want && occ !== typed) occ.value = want;
  bOccHint();
  let h = $('batchHebrew');
  if (!h) {
    h = document.createElement('span');
    h.id = 'batchHebrew';
    h.className = 'hint';
    date.parentNode.appendChild(h);
  }
  h.textContent = C.okDate(date.value) ? C.hDate(date.value) : '';
}

// Under the occasion, whether it is the calendar's offer or typed.
function bOccHint() {
  let h = $('batchOccasionHint');
  if (!h) {
    h = document.createElement('span');
    h.id = 'batchOccasionHint';
    h.className = 'hint';
    $('batchOccasion').parentNode.appendChild(h);
  }
  const k = bDay();
  const offer = C.occasion(k, D.settings.il);
  h.textContent =
    offer && C.clean($('batchOccasion').value, 80) === offer ? 'לפי הלוח העברי. אפשר לשנות.' : '';
}

// A typed occasion belongs to the date it was typed for.
$('batchOccasion').addEventListener('input', () => {
  D.settings.occd = bDay();
  bOccHint();
});
$('batchDate').addEventListener('change', () => {
  bDefaults(false);
});
$('settingsBtn').addEventListener('click', hSettings);
// Selects and boxes send input events too.
$('settingsDlg').addEventListener('input', hSetField);
