// The donation receipts to report to the Tax Authority: the list of those not reported yet (and
// of those reported, with their numbers), its export, and the numbers that come back, typed in or
// read from a file.

import { D } from './state.js';
import { $, C, err, esc, money, putEntry, savedIn } from './shell.js';
import { save } from './saving.js';
import { workbookRows } from './sheets.js';

let repAll = false; // the list shows the reported ones too

function openReport() {
  repAll = false;
  $('toReportAll').checked = false;
  $('toReportOut').textContent = '';
  drawReport();
  Base.open('toReportDlg');
}

function drawReport() {
  const rows = C.reportList(D);
  const shown = rows.filter((r) => repAll || r.state !== 'done').reverse();
  const due = rows.filter((r) => r.state !== 'done');
  $('toReportSum').textContent = due.length
    ? (due.length === 1 ? 'קבלה אחת' : due.length + ' קבלות') +
      ' עדיין לא דווחו' +
      (rows.length - due.length === 1
        ? ', וקבלה אחת דווחה.'
        : rows.length > due.length
          ? ', ו-' + (rows.length - due.length) + ' דווחו.'
          : '.')
    : rows.length
      ? 'כל הקבלות דווחו.'
      : 'עוד לא ניתנו קבלות על תרומות.';
  $('toReportXlsx').disabled = $('toReportCsv').disabled = !due.length;
  $('toReportList').innerHTML = shown.length
    ? '<table><thead><tr><th>מס׳</th><th>תאריך</th><th>תורם</th><th>מספר זהות</th><th class="n">סכום</th><th>מצב</th><th>מספר דיווח</th></tr></thead><tbody>' +
      shown
        .map(
          (r) =>
            '<tr' +
            (r.e.cancels ? ' class="cx"' : '') +
            '><td>' +
            C.recText(r.e.drec) +
            (r.e.cancels ? ' <small>(ביטול של ' + C.recText(r.e.cancels) + ')</small>' : '') +
            '</td><td>' +
            C.dShow(r.e.date) +
            '</td><td>' +
            esc(r.name) +
            (r.warn ? '<div class="warn">⚠️ ' + esc(r.warn) + '</div>' : '') +
            '</td><td dir="ltr">' +
            esc(r.idNum) +
            '</td><td class="n">' +
            money(Math.abs(r.e.amt)) +
            '</td><td>' +
            C.REP_NAMES[r.state] +
            '</td><td><input type="text" class="rno" data-n="' +
            r.e.drec +
            '" maxlength="40" dir="ltr" value="' +
            esc(r.e.repNo || '') +
            '" aria-label="מספר דיווח של קבלה ' +
            C.recText(r.e.drec) +
            '"></td></tr>',
        )
        .join('') +
      '</tbody></table>'
    : '<p class="empty">' +
      (rows.length ? 'אין קבלות שמחכות לדיווח.' : 'עוד לא ניתנו קבלות על תרומות.') +
      '</p>';
}

// The receipts reported go out through the reporter: today a file for the authority's web
// application, the receipts then marked sent.
const reporter = C.fileReporter;

function exportReport(kind) {
  const out = reporter.report(D, C.toReport(D));
  const t = out.table;
  const call =
    kind === 'xlsx'
      ? Base.api('/api/xlsx', { name: t.file, sheet: C.listSheet(t) })
      : Base.api('/api/csv', { name: t.file, text: C.csv(t.rows) });
  call.then((r) => {
    for (const n of out.entries) {
      const e = C.receiptNo(D, n.drec);
      if (e && e.rep !== n.rep) putEntry(e, { rep: n.rep });
    }
    save();
    drawReport();
    savedIn(kind === 'xlsx' ? 'קובץ האקסל נשמר בתיקייה' : 'קובץ ה-CSV נשמר בתיקייה', r);
  }, err);
}

function recordNo(el) {
  const e = C.receiptNo(D, +el.getAttribute('data-n'));
  if (!e) return;
  const n = C.reported(e, el.value);
  if (n.repNo === (e.repNo || '') && n.rep === e.rep) return;
  putEntry(e, { rep: n.rep, repNo: n.repNo });
  save();
  drawReport();
}

function numbersFrom(f) {
  if (!f) return;
  const book = /\.xlsx$/i.test(f.name);
  f.arrayBuffer()
    .then((buf) =>
      book
        ? workbookRows(buf).then((w) => w.rows)
        : C.csvRows(C.decodeFile(new Uint8Array(buf)).text),
    )
    .then((rows) => {
      const plan = C.readNumbers(D, rows);
      if (!plan) {
        $('toReportOut').textContent = 'בקובץ לא נמצאו עמודה של מספר הקבלה ועמודה של מספר הדיווח.';
        return;
      }
      for (const n of reporter.record(plan))
        putEntry(C.receiptNo(D, n.drec), { rep: n.rep, repNo: n.repNo });
      if (plan.set.length) save();
      const said = [
        plan.set.length === 1
          ? 'נרשם מספר דיווח לקבלה אחת'
          : 'נרשמו מספרי דיווח ל-' + plan.set.length + ' קבלות',
      ];
      if (plan.clash.length)
        said.push(
          'לקבלות ' +
            plan.clash.map((x) => C.recText(x.e.drec)).join(', ') +
            ' כבר יש מספר אחר, והוא נשאר',
        );
      if (plan.unknown.length)
        said.push('הקבלות ' + plan.unknown.map(C.recText).join(', ') + ' לא נמצאו בפנקס');
      $('toReportOut').textContent = said.join('. ') + '.';
      drawReport();
    })
    .catch(() => {
      $('toReportOut').textContent = 'את הקובץ אי אפשר לקרוא.';
    });
}

$('toReportAll').addEventListener('change', (e) => {
  repAll = e.target.checked;
  drawReport();
});
$('toReportList').addEventListener('change', (e) => {
  if (e.target.classList.contains('rno')) recordNo(e.target);
});
$('toReportXlsx').onclick = () => exportReport('xlsx');
$('toReportCsv').onclick = () => exportReport('csv');
$('toReportFromFile').onclick = () => $('toReportFile').click();
$('toReportFile').addEventListener('change', (e) => {
  numbersFrom(e.target.files[0]);
  e.target.value = '';
});

$('toReportBtn').onclick = openReport;
