// Lists in and out: congregants imported from a spreadsheet's file (chosen or dropped on the
// window), and the congregants, the open balances or a period's entries exported as Excel
// workbooks, CSV or Word.

import { D, FIGS, ready } from './state.js';
import { $, C, draw, err, esc, patch, roomFor, rval, savedIn } from './shell.js';
import { save } from './saving.js';
import { workbookRows } from './sheets.js';

const IMPORT_LIMIT_BYTES = 20 * 1024 * 1024;
const PREVIEW_ROWS = 6;
const LISTED = 12; // rows named one by one in the summary; the rest are counted
const FIELD_NAMES = {
  name: 'שם',
  first: 'שם פרטי',
  last: 'שם משפחה',
  phone: 'טלפון',
  addr: 'כתובת',
  seat: 'מקום',
  tribe: 'כהן/לוי',
  dues: 'דמי חבר',
  note: 'הערה',
  heb: 'שם עברי',
  born: 'תאריך לידה',
  spouse: 'בן/בת זוג',
};
const NO_NAME_COLUMN = 'בוחרים איזו עמודה היא השם (או השם הפרטי ושם המשפחה).';

let imp = null; // the file on show: { name, encoding, rows, map, header }

function howMany(n, one, many) {
  return n === 1 ? one : n.toLocaleString('he-IL') + ' ' + many;
}

function pickImport() {
  if (!ready) return;
  $('importPick').value = '';
  $('importPick').click();
}

function readImport(f) {
  if (!ready || !f) return;
  const book = /\.xlsx$/i.test(f.name);
  if (/\.xls$/i.test(f.name)) {
    Base.toast(
      'קובץ xls ישן: שומרים אותו באקסל כ״חוברת עבודה של Excel״ (xlsx) ומייבאים שוב.',
      null,
      true,
    );
    return;
  }
  if (!book && !/\.(csv|txt|tsv)$/i.test(f.name)) {
    Base.toast(
      'מייבאים מתפללים מקובץ אקסל (xlsx), מקובץ CSV או מקובץ טקסט ששמרו מאקסל.',
      null,
      true,
    );
    return;
  }
  if (f.size > IMPORT_LIMIT_BYTES) {
    Base.toast('הקובץ גדול מדי לרשימת מתפללים.', null, true);
    return;
  }
  function show({ rows, encoding }) {
    if (!rows.length) {
      Base.toast('בקובץ אין שורות.', null, true);
      return;
    }
    const guess = C.guessColumns(rows[0]);
    imp = { name: f.name, encoding, rows, map: guess.map, header: guess.header };
    drawImport();
    Base.open('importDlg');
  }
  f.arrayBuffer()
    .then((buf) => {
      if (!book) {
        const { text, encoding } = C.decodeFile(new Uint8Array(buf));
        return { rows: C.csvRows(text), encoding };
      }
      return workbookRows(buf).then((w) => ({
        rows: w.rows,
        encoding: 'גיליון ' + (w.sheet || '1'),
      }));
    })
    .then(show, (e) => {
      Base.toast(
        book
          ? 'את קובץ האקסל אי אפשר לקרוא. אפשר לשמור אותו באקסל כ־CSV ולייבא שוב.'
          : 'את הקובץ אי אפשר לקרוא.',
        null,
        true,
      );
    });
}

function importPlan() {
  const rows = imp.header ? imp.rows.slice(1) : imp.rows;
  return C.importPlan(
    D,
    rows,
    imp.map,
    imp.header ? 2 : 1,
    D.settings.dues,
    imp.header ? imp.rows[0] : null,
  );
}

function hasName(map) {
  return map.includes('name') || map.includes('first') || map.includes('last');
}

function drawImport() {
  const width = Math.max(...imp.rows.slice(0, PREVIEW_ROWS + 1).map((r) => r.length));
  function choice(i) {
    let h =
      '<select data-col="' + i + '" aria-label="עמודה ' + (i + 1) + '"><option value="">—</option>';
    for (const f of Object.keys(FIELD_NAMES)) {
      h +=
        '<option value="' +
        f +
        '"' +
        (imp.map[i] === f ? ' selected' : '') +
        '>' +
        FIELD_NAMES[f] +
        '</option>';
    }
    return h + '</select>';
  }
  let h = '<table><thead><tr>';
  for (let i = 0; i < width; i++) h += '<th>' + choice(i) + '</th>';
  h += '</tr></thead><tbody>';
  // A phone reads left to right, or "+972-54-111-2222" shows its "+" at the end.
  imp.rows.slice(0, PREVIEW_ROWS).forEach((r, j) => {
    h += '<tr>';
    for (let i = 0; i < width; i++) {
      const cell = esc(r[i] || '');
      h +=
        '<td>' +
        (imp.map[i] === 'phone' && cell && !(j === 0 && imp.header)
          ? '<bdi dir="ltr">' + cell + '</bdi>'
          : cell) +
        '</td>';
    }
    h += '</tr>';
  });
  // A column chosen with the arrow keys keeps the focus for the next key.
  patch($('importColumns'), h + '</tbody></table>');
  // The file's name is a direction run of its own: "members (2).csv" keeps its brackets and dot.
  const file = document.createElement('bdi');
  file.textContent = imp.name;
  $('importFile').replaceChildren(
    file,
    ' · ' +
      howMany(imp.rows.length, 'שורה אחת', 'שורות') +
      ' · ' +
      imp.encoding +
      (imp.header ? ' · השורה הראשונה היא כותרות' : ''),
  );
  drawImportSum();
}

function drawImportSum() {
  const go = $('importGo');
  if (!hasName(imp.map)) {
    $('importSum').innerHTML = '<b class="owe">' + NO_NAME_COLUMN + '</b>';
    $('importSameBox').hidden = true;
    go.textContent = '📥 הוספה';
    go.disabled = true;
    return;
  }
  const plan = importPlan();
  const fill = rval('impSame') === 'fill';
  function list(items, line) {
    let h = '<ul>';
    for (const x of items.slice(0, LISTED)) h += '<li>' + line(x) + '</li>';
    if (items.length > LISTED)
      h += '<li>ועוד ' + (items.length - LISTED).toLocaleString('he-IL') + '</li>';
    return h + '</ul>';
  }
  let h =
    '<div>✓ ' +
    howMany(plan.add.length, 'מתפלל חדש אחד יתווסף', 'מתפללים חדשים יתווספו') +
    '.</div>';
  if (plan.same.length) {
    h +=
      '<div>' +
      howMany(plan.same.length, 'שורה אחת נראית', 'שורות נראות') +
      ' כמו מתפלל שכבר ברשימה (אותו שם או אותו טלפון)' +
      (fill ? ': יושלמו אצלם פרטים שחסרים בכרטיס, ושום פרט קיים לא ישתנה.' : ': ידלגו עליהן.') +
      '</div>' +
      list(
        plan.same,
        (s) =>
          'שורה ' +
          s.row +
          ': ' +
          esc(s.name) +
          ' · ' +
          (s.c ? 'ברשימה: ' + esc(s.c.name) : 'כמו שורה ' + s.first),
      );
  }
  if (plan.rounded.length) {
    h +=
      '<div>דמי החבר יעוגלו לשקלים שלמים ב' +
      (plan.rounded.length === 1 ? '' : '־') +
      howMany(plan.rounded.length, 'שורה אחת', 'שורות') +
      ':</div>' +
      list(
        plan.rounded,
        (x) => 'שורה ' + x.row + ': ' + esc(x.name) + ' · ' + esc(x.was) + ' ← ' + C.money(x.dues),
      );
  }
  function rowsSay(ns) {
    return ns.length === 1
      ? 'בשורה ' + ns[0]
      : 'בשורות ' +
          ns.slice(0, LISTED).join(', ') +
          (ns.length > LISTED ? ' ועוד ' + (ns.length - LISTED).toLocaleString('he-IL') : '');
  }
  if (plan.zero.length)
    h +=
      '<div>הוספנו 0 בתחילת המספר ' +
      rowsSay(plan.zero) +
      ': הגיליון השמיט אותו ממספר ישראלי.</div>';
  if (plan.odd.length)
    h += '<div class="owe">⚠ מספר טלפון שלא זוהה יישמר כפי שנכתב ' + rowsSay(plan.odd) + '.</div>';
  if (plan.bad.length) {
    h +=
      '<div class="owe">' +
      howMany(plan.bad.length, 'שורה אחת אי אפשר לקרוא', 'שורות אי אפשר לקרוא') +
      ', והן לא ייכנסו:</div>' +
      list(plan.bad, (b) => 'שורה ' + b.row + ': ' + esc(b.why));
  }
  $('importSum').innerHTML = h;
  $('importSameBox').hidden = !plan.same.some((s) => s.c);
  const filled = fill ? plan.same.filter((s) => s.c && Object.keys(s.fill).length).length : 0;
  go.disabled = !plan.add.length && !filled;
  go.textContent = plan.add.length
    ? '📥 הוספת ' + howMany(plan.add.length, 'מתפלל אחד', 'מתפללים')
    : '📥 השלמת פרטים ל' + howMany(filled, 'מתפלל אחד', 'מתפללים');
}

function importColumn(e) {
  const el = e.target;
  if (!el.matches('select[data-col]')) return;
  const i = +el.getAttribute('data-col');
  // A field comes from one column: choosing it here takes it from any other. The note gathers
  // every column given to it.
  imp.map = imp.map.slice();
  while (imp.map.length <= i) imp.map.push(null);
  if (el.value && el.value !== 'note') imp.map = imp.map.map((f) => (f === el.value ? null : f));
  imp.map[i] = el.value || null;
  drawImport();
}

// One change with one undo; a backup file of the ledger as it was is written first.
function importGo() {
  if (!imp || !hasName(imp.map)) return;
  const plan = importPlan();
  const fill =
    rval('impSame') === 'fill' ? plan.same.filter((s) => s.c && Object.keys(s.fill).length) : [];
  if (!plan.add.length && !fill.length) return;
  if (!roomFor(plan.add.length)) return;
  $('importGo').disabled = true;
  Base.busy('שומרים עותק של הפנקס לפני הייבוא...');
  Base.api('/api/backupfile', { name: 'גיבוי __TITLE__ לפני ייבוא', data: D }).then(
    (reply) => {
      Base.busy('');
      const doc = D;
      const was = new Map();
      for (const s of fill) was.set(s.c.id, s.c);
      const merged = new Map(fill.map((s) => [s.c, C.member(Object.assign({}, s.c, s.fill))]));
      const at = [];
      D.members = D.members
        .map((c, i) => (merged.has(c) ? (at.push(i), merged.get(c)) : c))
        .concat(plan.add);
      // The file's seats become the congregants' seats; their records may be made anew for it.
      C.mendSeats(D);
      save();
      draw();
      Base.close('importDlg');
      imp = null;
      const added = new Set(D.members.slice(D.members.length - plan.add.length));
      const now = new Set(at.map((i) => D.members[i]));
      const parts = [];
      if (plan.add.length)
        parts.push(
          plan.add.length === 1
            ? 'נוסף מתפלל אחד'
            : 'נוספו ' + howMany(plan.add.length, '', 'מתפללים'),
        );
      if (fill.length)
        parts.push('הושלמו פרטים אצל ' + howMany(fill.length, 'מתפלל אחד', 'מתפללים'));
      const done = '✓ ' + parts.join(', ו');
      savedIn(done + '. עותק של הפנקס מלפני הייבוא נשמר בתיקייה', reply, [
        {
          label: '↩ ביטול',
          run: () => {
            if (D !== doc) return;
            const used = D.entries.some((e) => plan.add.some((c) => c.id === e.member));
            if (used) {
              Base.toast(
                'כבר נרשמו רישומים למתפללים שנוספו, ולכן הייבוא נשאר. אפשר למחוק אותם אחד אחד.',
                null,
                true,
              );
              return;
            }
            D.members = D.members
              .filter((c) => !added.has(c))
              .map((c) => (now.has(c) ? was.get(c.id) : c));
            C.mendSeats(D); // the seats of those who went are free again
            save();
            draw();
            Base.toast('הייבוא בוטל.');
          },
        },
      ]);
    },
    (e) => {
      $('importGo').disabled = false;
      err(e);
    },
  );
}

// Export

function openExport() {
  if (!$('exportFrom').value) {
    $('exportFrom').value = C.today().slice(0, 4) + '-01-01';
    $('exportTo').value = C.today();
  }
  drawExport();
  Base.open('exportDlg');
}

function exportTable() {
  return C.listTable(D, FIGS.info, rval('expWhat'), $('exportFrom').value, $('exportTo').value);
}

// The funds' figures of the period chosen in the reports, to export.
function exportFunds(from, to) {
  document.querySelector('input[name="expWhat"][value="funds"]').checked = true;
  $('exportFrom').value = from;
  $('exportTo').value = to;
  drawExport();
  Base.open('exportDlg');
}

function drawExport() {
  const what = rval('expWhat');
  $('exportPeriod').hidden = what !== 'entries' && what !== 'funds';
  const n = exportTable().rows.length - 1;
  $('exportSum').textContent =
    what === 'entries'
      ? howMany(n, 'רישום אחד', 'רישומים')
      : what === 'funds'
        ? howMany(n, 'קרן אחת', 'קרנות')
        : what === 'seats'
          ? howMany(n, 'מקום אחד', 'מקומות')
          : what === 'balances'
            ? howMany(n, 'מתפלל אחד עם יתרה לתשלום', 'מתפללים עם יתרה לתשלום')
            : howMany(n, 'מתפלל אחד', 'מתפללים') + ' (בלי הארכיון)';
}

function exportCsv() {
  const t = exportTable();
  Base.api('/api/csv', { name: t.file, text: C.csv(t.rows, t.phone) }).then((r) => {
    Base.close('exportDlg');
    savedIn('קובץ ה-CSV נשמר בתיקייה', r);
  }, err);
}

function exportXlsx() {
  const t = exportTable();
  Base.api('/api/xlsx', { name: t.file, sheet: C.listSheet(t) }).then((r) => {
    Base.close('exportDlg');
    savedIn('קובץ האקסל נשמר בתיקייה', r);
  }, err);
}

function exportDocx() {
  const t = exportTable();
  Base.api('/api/docx', { name: t.file, doc: C.listDoc(D, t) }).then((r) => {
    Base.close('exportDlg');
    savedIn('מסמך ה-Word נשמר בתיקייה', r);
  }, err);
}

// A file dropped anywhere on the window is offered for import.
function dragging(e) {
  return e.dataTransfer && Array.prototype.includes.call(e.dataTransfer.types, 'Files');
}

$('importBtn').onclick = pickImport;
$('importPick').onchange = function () {
  readImport(this.files && this.files[0]);
};
$('importColumns').addEventListener('change', importColumn);
$('importSameBox').addEventListener('change', drawImportSum);
$('importGo').onclick = importGo;
$('exportBtn').onclick = openExport;
$('fundExport').onclick = function () {
  exportFunds($('fundFrom').value, $('fundTo').value);
};
$('exportDlg').addEventListener('change', drawExport);
$('exportXlsx').onclick = exportXlsx;
$('exportCsv').onclick = exportCsv;
$('exportDocx').onclick = exportDocx;
document.addEventListener('dragover', (e) => {
  if (dragging(e)) e.preventDefault();
});
document.addEventListener('drop', (e) => {
  if (!dragging(e)) return;
  e.preventDefault();
  readImport(e.dataTransfer.files[0]);
});
