// Mail: the account (in the settings), a document from the card with the card's log of what was
// sent, and a run over many congregants with its progress. The host sends on a thread of its
// own; the window asks how a job stands until it is over.

import { on } from './events.js';
import { D, FIGS } from './state.js';
import { $, C, esc, prn } from './shell.js';
import { save } from './saving.js';

const POLL_MS = 600;
const WHEN = new Intl.DateTimeFormat('he-IL', { dateStyle: 'short', timeStyle: 'short' });
const SAVED = 'שמורה ••••••';
const STATES = { sent: '✓ נשלח', failed: '✗ לא נשלח', waiting: 'ממתין' };

function bal(c) {
  const f = FIGS && FIGS.info ? FIGS.info[c.id] : null;
  return f ? f.bal : 0;
}

// An address inside a Hebrew line keeps its own direction, and the line's period stays at its end.
function iso(s) {
  return '\u2068' + s + '\u2069';
}

function say(el, text, bad) {
  el.textContent = text;
  el.classList.toggle('bad', !!bad);
  el.hidden = !text;
}

// How the job stands, asked until it is over; `step` hears each answer.
function follow(id, step) {
  return new Promise((resolve, reject) => {
    function ask() {
      Base.api('/api/mail/job?id=' + encodeURIComponent(id)).then((r) => {
        const job = r.job;
        if (step) step(job);
        if (job.state === 'running') setTimeout(ask, POLL_MS);
        else resolve(job);
      }, reject);
    }
    ask();
  });
}

// The host's refusal before anything went: without an account the way to set it up goes along.
function refused(out, e) {
  say(out, e && e.message ? e.message : String(e), true);
  if (e && e.code === 'noMail') openAccount();
}

// The account

let hasPassword = false;

export function openAccount() {
  say($('mailOut'), '');
  $('mailMessage').value = D.settings.mmsg;
  Base.api('/api/mail').then(
    (r) => {
      const a = r.account || {};
      $('mailServer').value = a.server || '';
      $('mailPort').value = a.port ? String(a.port) : '587';
      $('mailSecurity').value = a.security === 'tls' ? 'tls' : 'starttls';
      $('mailUser').value = a.user || '';
      $('mailFromName').value = a.fromName || D.settings.name;
      $('mailFrom').value = a.fromAddress || '';
      $('mailAuthority').value = a.caFile || '';
      $('mailPause').value = String((a.pauseMs === undefined ? 2000 : a.pauseMs) / 1000);
      hasPassword = !!a.hasPassword;
      $('mailPassword').value = '';
      $('mailPassword').placeholder = hasPassword ? SAVED : '';
    },
    (e) => say($('mailOut'), e.message, true),
  );
  Base.open('mailDlg');
}

// The password goes to the host only when one was typed: it never comes back to the page.
function saveAccount() {
  const pause = Number(String($('mailPause').value).replace(',', '.'));
  const a = {
    server: $('mailServer').value.trim(),
    port: Number($('mailPort').value) || 0,
    security: $('mailSecurity').value,
    user: $('mailUser').value.trim(),
    fromName: $('mailFromName').value.trim(),
    fromAddress: $('mailFrom').value.trim(),
    caFile: $('mailAuthority').value.trim(),
    pauseMs:
      Number.isFinite(pause) && pause >= 0 ? Math.min(Math.round(pause * 1000), 600000) : 2000,
  };
  if ($('mailPassword').value) a.password = $('mailPassword').value;
  return Base.api('/api/mail', a).then(() => {
    if (a.password) {
      hasPassword = true;
      $('mailPassword').value = '';
      $('mailPassword').placeholder = SAVED;
    }
    return a;
  });
}

function mailText(e) {
  if (e.target.id !== 'mailMessage') return;
  D.settings.mmsg = e.target.value.trim() ? C.cut(e.target.value, 1000) : C.MMSG;
  save();
}

function accountSave() {
  saveAccount().then(
    () => say($('mailOut'), '✓ נשמר.'),
    (e) => say($('mailOut'), e.message, true),
  );
}

function accountTest() {
  const out = $('mailOut');
  $('mailTest').disabled = true;
  say(out, 'שולחים הודעת בדיקה...');
  saveAccount()
    .then((a) => {
      return Base.api('/api/mail/test', {}).then((r) => {
        return follow(r.job).then((job) => {
          if (job.state === 'done' && job.sent)
            say(
              out,
              '✓ הודעת בדיקה נשלחה אל ' + iso(a.fromAddress) + '. בדקו שהיא הגיעה לתיבת הדואר.',
            );
          else
            say(
              out,
              job.error || (job.items[0] && job.items[0].error) || 'השליחה לא הצליחה.',
              true,
            );
        });
      });
    })
    .catch((e) => say(out, e && e.message ? e.message : String(e), true))
    .then(() => {
      $('mailTest').disabled = false;
    });
}

// A document from the card, and the card's log

let mcMember = '';
let mcDocs = [];
const logs = new Map(); // congregant id -> entries as the host keeps them, newest last

function readLog(id) {
  return Base.api('/api/mail/log?who=' + encodeURIComponent(id)).then((r) => {
    logs.set(id, r.entries || []);
    return logs.get(id);
  });
}

function logRows(entries) {
  if (!entries.length) return '<p class="sm">עוד לא נשלח לו דבר בדוא״ל.</p>';
  return entries
    .slice()
    .reverse()
    .map((x) => {
      const at = Date.parse(x.at);
      return (
        '<div class="row"><bdi>' +
        esc(x.file || x.subject || '') +
        '</bdi><bdi dir="ltr">' +
        esc(x.to) +
        '</bdi><span class="' +
        (x.sent ? 'ok' : 'no') +
        '"' +
        (x.error ? ' title="' + esc(x.error) + '"' : '') +
        '>' +
        (x.sent ? '✓ ' : '✗ ') +
        (Number.isNaN(at) ? '' : esc(WHEN.format(at))) +
        '</span></div>'
      );
    })
    .join('');
}

// `doc`: a document to offer first (a summary or statement of any period); without it the
// statement, this year's summary and the receipts.
export function openMail(c, Y, doc) {
  mcMember = c.id;
  mcDocs = (doc ? [doc] : []).concat(C.mailDocs(D, c, Y));
  $('mailCardTitle').textContent = '✉️ בדוא״ל ל' + c.name;
  $('mailCardWhat').innerHTML = mcDocs
    .map(
      (d, i) =>
        '<option value="' + i + '">' + esc(d.label) + (d.why ? ' (לא אפשרי)' : '') + '</option>',
    )
    .join('');
  $('mailCardTo').value = C.mailOf(c) || c.email || '';
  say($('mailCardOut'), '');
  drawMc();
  $('mailCardLog').innerHTML = logRows(logs.get(c.id) || []);
  readLog(c.id).then(
    (entries) => {
      if (mcMember === c.id) $('mailCardLog').innerHTML = logRows(entries);
    },
    () => {},
  );
  Base.open('mailCardDlg');
}

function drawMc() {
  const d = mcDocs[+$('mailCardWhat').value];
  const why = d ? d.why : '';
  say($('mailCardWhy'), why || '');
  $('mailCardSend').disabled = !d || !!why;
}

function mailCardSend() {
  const c = C.byId(D.members, mcMember);
  const d = mcDocs[+$('mailCardWhat').value];
  const out = $('mailCardOut');
  if (!c || !d || d.why) return;
  const to = $('mailCardTo').value.trim();
  if (!C.mailOk(to)) return say(out, 'כתובת הדוא״ל לא תקינה', true);
  const item = C.mailItem(D, c, d, bal(c), to);
  $('mailCardSend').disabled = true;
  say(out, 'שולחים...');
  Base.api('/api/mail/send', item)
    .then((r) => follow(r.job))
    .then((job) => {
      const it = job.items[0] || {};
      if (it.state === 'sent') say(out, '✓ ' + d.label + ' נשלח אל ' + iso(to) + '.');
      else say(out, job.error || it.error || 'השליחה לא הצליחה.', true);
      return readLog(c.id).then((entries) => {
        if (mcMember === c.id) $('mailCardLog').innerHTML = logRows(entries);
        drawCardLog(true);
      });
    })
    .catch((e) => refused(out, e))
    .then(() => drawMc());
}

// The card's line: the last message sent to this congregant, and when.
let cardLogFor = '';
function drawCardLog(force) {
  const box = $('cardMailLog');
  if (!box) return;
  const id = D.cur;
  if (!id) return;
  function show(entries) {
    const sent = entries.filter((x) => x.sent);
    const last = sent[sent.length - 1];
    const el = $('cardMailLog');
    if (!el || D.cur !== id) return;
    el.textContent = last
      ? '✉️ נשלח לאחרונה בדוא״ל: ' +
        (last.file || last.subject) +
        ', אל ' +
        iso(last.to) +
        ', ' +
        WHEN.format(Date.parse(last.at)) +
        (sent.length > 1 ? ' (ועוד ' + (sent.length - 1) + ' לפני כן)' : '')
      : '';
  }
  if (!force && cardLogFor === id && logs.has(id)) return show(logs.get(id));
  cardLogFor = id;
  if (logs.has(id) && !force) show(logs.get(id));
  readLog(id).then(show, () => {});
}
on('drawn', () => drawCardLog(false));

// A run over many

let runNone = []; // congregants without an address, for print
let runPrint = null; // the printout of those, as a job over their part of the ledger

export function openRun(items, none, printJob) {
  runNone = none;
  runPrint = printJob;
  drawNone();
  if (!items.length) {
    showRun(null, 'לאף אחד מהם אין כתובת דוא״ל בכרטיס.');
    Base.open('mailRunDlg');
    return;
  }
  showRun(null, 'מתחילים...');
  Base.open('mailRunDlg');
  // The host keeps who had no address, and their pages, with the list.
  const body = { items, none: none.map((c) => c.name) };
  if (printJob) body.print = C.slim(printJob);
  Base.api('/api/mail/bulk', body)
    .then((r) => follow(r.job, (job) => showRun(job)))
    .then((job) => showRun(job))
    .catch((e) => {
      showRun(null, e && e.message ? e.message : String(e), true);
      if (e && e.code === 'noMail') openAccount();
    });
}

// The run the host keeps, as it stands: one stopped before it ended can go on from there.
export function openStoredRun() {
  Base.api('/api/mail/job').then(
    (r) => {
      runNone = r.job && Array.isArray(r.job.none) ? r.job.none.map((name) => ({ name })) : [];
      runPrint = r.job && r.job.print ? r.job.print : null;
      drawNone();
      showRun(r.job, r.job ? '' : 'אין שליחה שמורה.');
      Base.open('mailRunDlg');
      if (r.job && r.job.state === 'running')
        follow(r.job.id, (job) => showRun(job)).catch(() => {});
    },
    (e) => Base.toast(e.message, null, true),
  );
}

// Whether the host keeps a run that stopped before it ended: the reports tab offers to go on.
export function storedRun() {
  return Base.api('/api/mail/job').then((r) => r.job);
}

function drawNone() {
  $('mailRunNoneField').hidden = !runNone.length;
  $('mailRunNoneTitle').textContent = 'בלי כתובת דוא״ל: ' + runNone.length;
  $('mailRunNone').textContent = runNone.map((c) => c.name).join(', ');
  $('mailRunPrint').hidden = !runPrint;
}

function showRun(job, text, bad) {
  const sum = $('mailRunSum');
  if (!job) {
    $('mailRunBar').value = 0;
    $('mailRunList').innerHTML = '';
    say(sum, text || '', bad);
    $('mailRunGo').hidden = $('mailRunRetry').hidden = $('mailRunStop').hidden = true;
    return;
  }
  const done = job.sent + job.failed;
  $('mailRunBar').max = Math.max(job.total, 1);
  $('mailRunBar').value = done;
  let line =
    'נשלחו ' +
    job.sent +
    ' מתוך ' +
    job.total +
    (job.failed ? ', ' + job.failed + ' לא נשלחו' : '') +
    '.';
  if (job.state === 'running') line = 'שולחים... ' + line;
  else if (job.state === 'done') line = '✓ השליחה הסתיימה. ' + line;
  else if (job.error) line = job.error + ' ' + line;
  say(sum, text || line, job.state === 'stopped' || bad);
  $('mailRunList').innerHTML = job.items
    .map((it) => {
      const cls = it.state === 'sent' ? 'ok' : it.state === 'failed' ? 'no' : 'wait';
      return (
        '<div class="row"><bdi>' +
        esc(it.name) +
        '</bdi><bdi dir="ltr">' +
        esc(it.to) +
        '</bdi><span class="' +
        cls +
        '"' +
        (it.error ? ' title="' + esc(it.error) + '"' : '') +
        '>' +
        STATES[it.state] +
        (it.error ? ': ' + esc(it.error) : '') +
        '</span></div>'
      );
    })
    .join('');
  $('mailRunStop').hidden = job.state !== 'running';
  $('mailRunGo').hidden = job.state !== 'stopped';
  $('mailRunRetry').hidden = job.state === 'running' || !job.failed;
}

function runAgain(how) {
  $('mailRunGo').hidden = $('mailRunRetry').hidden = true;
  Base.api('/api/mail/bulk', how)
    .then((r) => follow(r.job, (job) => showRun(job)))
    .then((job) => showRun(job))
    .catch((e) => showRun(null, e.message, true));
}

$('settingsMail').onclick = openAccount;
$('mailDlg').addEventListener('input', mailText);
$('mailSave').onclick = accountSave;
$('mailTest').onclick = accountTest;
$('mailCardWhat').onchange = drawMc;
$('mailCardSend').onclick = mailCardSend;
$('mailCardAccount').onclick = openAccount;
$('mailRunGo').onclick = () => runAgain({ resume: true });
$('mailRunRetry').onclick = () => runAgain({ retry: true });
$('mailRunStop').onclick = () => Base.api('/api/mail/bulk', { stop: true }).catch(() => {});
$('mailRunPrint').onclick = () => runPrint && prn(runPrint);
