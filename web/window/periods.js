// Any period and everyone at once: a congregant's summary of any year or statement of any
// period (the card's button), every statement or yearly summary in one pass and the year's
// close (the reports tab), and the reminder round through the debtors.

import { D, FIGS } from './state.js';
import {
  $,
  C,
  NAME_CMP,
  draw,
  err,
  esc,
  money,
  pdf,
  prn,
  putMember,
  rval,
  savedIn,
} from './shell.js';
import { save } from './saving.js';
import { hYearOptions } from './hebrew.js';
import { openMail, openRun, openStoredRun, storedRun } from './mail.js';

// A job of this many congregants makes a PDF of a few hundred pages; more go into several files.
const BULK_PER_FILE = 250;
const REMIND_AGAIN_DAYS = 7;

// From January to March the year that has just ended is the one donors ask for.
function summaryYear() {
  const now = C.today();
  const y = +now.slice(0, 4);
  return String(+now.slice(5, 7) <= 3 ? y - 1 : y);
}

// The year a congregant's summary opens at, which the card's button names: the summary year
// when the ledger has entries in it, else the latest year the dialog offers.
export function summaryChoice() {
  const list = C.years(D);
  const want = summaryYear();
  return list.indexOf(want) >= 0 ? want : list[0];
}

function yearOptions(sel, chosen) {
  sel.innerHTML = C.years(D)
    .map(
      (y) =>
        '<option value="' + y + '"' + (y === chosen ? ' selected' : '') + '>' + y + '</option>',
    )
    .join('');
  if (!sel.value) sel.value = C.years(D)[0];
}

// A congregant's summary or period

let perMember = '';

export function openPeriod(c) {
  perMember = c.id;
  $('periodTitle').textContent = '📅 ' + c.name;
  yearOptions($('periodYear'), summaryChoice());
  if (D.settings.hy) hYearOptions($('periodYear')); // Hebrew years (hebrew.js)
  if (!$('periodFrom').value) {
    $('periodFrom').value = summaryYear() + '-01-01';
    $('periodTo').value = C.today();
  }
  drawPeriod();
  Base.open('periodDlg');
}

function drawPeriod() {
  const span = rval('perWhat') === 'span';
  $('periodYearField').hidden = span;
  $('periodSpanField').hidden = !span;
}

function periodJob() {
  const c = C.byId(D.members, perMember);
  if (!c) return null;
  if (rval('perWhat') === 'year') {
    const Y = $('periodYear').value;
    const shown = $('periodYear').selectedOptions[0];
    return {
      job: { data: D, member: c.id, year: Y },
      name: 'סיכום ' + (shown ? shown.textContent : Y) + ' - ' + c.name,
    };
  }
  const from = $('periodFrom').value;
  const to = $('periodTo').value;
  if (from && to && from > to) {
    Base.toast('תאריך ההתחלה אחרי תאריך הסוף.', null, true);
    return null;
  }
  return {
    job: { data: D, member: c.id, from: from, to: to },
    name:
      'דף חשבון ' +
      [from, to]
        .map(C.fileDate)
        .filter((x) => x)
        .join(' עד ') +
      ' - ' +
      c.name,
  };
}

function mailPeriod() {
  const p = periodJob();
  const c = C.byId(D.members, perMember);
  if (!p || !c) return;
  Base.close('periodDlg');
  openMail(c, summaryChoice(), {
    key: 'p',
    kind: p.job.year ? 'summary' : 'statement',
    label: p.name.replace(/ - [^-]*$/, ''),
    job: p.job,
  });
}

function printPeriod(asPdf) {
  const p = periodJob();
  if (!p) return;
  Base.close('periodDlg');
  if (asPdf) pdf(p.job, p.name);
  else prn(p.job);
}

// Everyone at once

// One per household: an account that a household's statement takes in has no page of its own, and
// a household owes what its accounts owe together.
function bulkList() {
  const who = rval('allWho');
  const info = FIGS.info;
  const H = $('allSheetsHousehold').checked ? C.households(D) : null;
  function bal(c) {
    let b = info[c.id] ? info[c.id].bal : 0;
    const more = H && H.heads.get(c.id);
    if (more) for (const id of more) b += info[id] ? info[id].bal : 0;
    return b;
  }
  return D.members.filter(
    (c) =>
      (!H || !H.inOf.has(c.id)) &&
      (who === 'arch' ? true : !c.arch && (who === 'all' || bal(c) > 0.004)),
  );
}

function openBulk() {
  yearOptions($('allSheetsYear'), summaryYear());
  drawBulk();
  $('allSheetsGoField').hidden = true;
  Base.open('allSheetsDlg');
  // A run by mail that stopped before it ended can go on from where it stopped.
  storedRun().then(
    (job) => {
      if (!job || job.state !== 'stopped') return;
      $('allSheetsGo').textContent =
        '▶ להמשיך את השליחה בדוא״ל שנעצרה (נשלחו ' + job.sent + ' מתוך ' + job.total + ')';
      $('allSheetsGoField').hidden = false;
    },
    () => {},
  );
}

// Each congregant's own statement or summary by mail; those without an address are listed, with
// their pages to print.
function bulkMail() {
  const what = rval('allWhat');
  if (what === 'close') return;
  const Y = $('allSheetsYear').value;
  const house = what !== 'don' && $('allSheetsHousehold').checked;
  const list = (what === 'don' ? C.donorsOf(D, Y) : bulkList()).sort((a, b) =>
    NAME_CMP(a.name, b.name),
  );
  function job(c) {
    const j = { member: c.id };
    if (what !== 'st') j.year = Y;
    if (what === 'don') j.kind = 'donations';
    if (house) j.house = true;
    return j;
  }
  const kind = what === 'don' ? 'donations' : what === 'year' ? 'summary' : 'statement';
  const run = C.mailRun(D, list, kind, job, (c) => {
    return FIGS.info[c.id] ? FIGS.info[c.id].bal : 0;
  });
  const none = run.none.map((c) => c.id);
  let printJob = null;
  if (none.length) {
    const H = house ? C.households(D) : null;
    const ids = H ? none.flatMap((id) => [id].concat(H.heads.get(id) || [])) : none;
    printJob = { data: C.part(D, ids), kind: what === 'don' ? 'donations' : 'statements' };
    if (what !== 'st') printJob.year = Y;
    if (house) printJob.house = true;
  }
  Base.close('allSheetsDlg');
  openRun(run.items, run.none, printJob);
}

// How many of those a run by mail reaches.
function withMail(list) {
  const k = list.filter((c) => C.mailOf(c)).length;
  return (
    (k === list.length ? 'לכולם' : k ? 'ל-' + k.toLocaleString('he-IL') + ' מהם' : 'לאף אחד מהם') +
    ' יש כתובת דוא״ל.'
  );
}

function drawBulk() {
  const what = rval('allWhat');
  $('allSheetsWhoField').hidden = what === 'close' || what === 'don';
  $('allSheetsHouseholdField').hidden = what === 'close' || what === 'don';
  $('allSheetsYearField').hidden = what === 'st';
  if (what === 'close') {
    $('allSheetsSum').textContent =
      'לכל מתפלל: יתרת פתיחה, נדרים, דמי חבר, חיובים אחרים, תשלומים ויתרת סגירה של שנת ' +
      $('allSheetsYear').value +
      ', ושורת סיכום.';
    $('allSheetsPrint').disabled = $('allSheetsPdf').disabled = false;
    $('allSheetsMail').hidden = true;
    $('allSheetsMailSum').textContent = '';
    return;
  }
  if (what === 'don') {
    const n = C.donorsOf(D, $('allSheetsYear').value).length;
    $('allSheetsSum').textContent = n
      ? 'סיכום התרומות של ' +
        $('allSheetsYear').value +
        ' לכל תורם: ' +
        n.toLocaleString('he-IL') +
        ' תורמים.'
      : 'אין תרומות עם קבלה בשנה הזו.';
    $('allSheetsPrint').disabled = $('allSheetsPdf').disabled = !n;
    $('allSheetsMail').hidden = false;
    $('allSheetsMail').disabled = !n;
    $('allSheetsMailSum').textContent = n ? withMail(C.donorsOf(D, $('allSheetsYear').value)) : '';
    return;
  }
  const n = bulkList().length;
  const files = Math.ceil(n / BULK_PER_FILE);
  let t =
    n === 1 ? 'דף אחד, למתפלל אחד.' : n.toLocaleString('he-IL') + ' מתפללים, כל אחד בדף משלו.';
  if ($('allSheetsHousehold').checked)
    t = n === 1 ? 'דף אחד.' : n.toLocaleString('he-IL') + ' דפים, דף משפחתי אחד לכל משפחה.';
  if (files > 1) {
    t +=
      ' ה-PDF יישמר ב-' +
      files +
      ' קבצים של עד ' +
      BULK_PER_FILE +
      ' מתפללים כל אחד, ולהדפסה ישירה יש לבחור פחות.';
  }
  $('allSheetsSum').textContent = n ? t : 'אין מתפללים שמתאימים לבחירה.';
  $('allSheetsMailSum').textContent = n ? withMail(bulkList()) : '';
  $('allSheetsPdf').disabled = !n;
  $('allSheetsMail').hidden = false;
  $('allSheetsMail').disabled = !n;
  $('allSheetsPrint').disabled = !n || files > 1;
}

// The jobs of a bulk printout, each with the ledger of its own congregants only, named by the
// range of names it holds when there are several.
function bulkJobs() {
  const what = rval('allWhat');
  const Y = $('allSheetsYear').value;
  if (what === 'close')
    return [{ job: { data: D, kind: 'close', year: Y }, name: 'סגירת שנת ' + Y }];
  if (what === 'don')
    return [{ job: { data: D, kind: 'donations', year: Y }, name: 'סיכומי תרומות ' + Y }];
  const list = bulkList().sort((a, b) => NAME_CMP(a.name, b.name));
  const title = what === 'year' ? 'סיכומי ' + Y : 'דפי חשבון ' + C.fileDate(C.today());
  const jobs = [];
  for (let i = 0; i < list.length; i += BULK_PER_FILE) {
    const some = list.slice(i, i + BULK_PER_FILE);
    const job = {
      data: C.part(
        D,
        some.map((c) => c.id),
      ),
      kind: 'statements',
    };
    if ($('allSheetsHousehold').checked) {
      const H = C.households(D);
      const ids = [];
      for (const c of some) ids.push(c.id, ...(H.heads.get(c.id) || []));
      job.data = C.part(D, ids);
      job.house = true;
    }
    if (what === 'year') job.year = Y;
    const range = list.length > BULK_PER_FILE ? ' (' + (i + 1) + '-' + (i + some.length) + ')' : '';
    jobs.push({ job, name: title + range });
  }
  return jobs;
}

function bulkPrint() {
  const jobs = bulkJobs();
  if (jobs.length !== 1) return;
  Base.close('allSheetsDlg');
  prn(jobs[0].job);
}

// One PDF after the other: the host makes one at a time anyway.
function bulkPdf() {
  const jobs = bulkJobs();
  if (!jobs.length) return;
  Base.close('allSheetsDlg');
  let i = 0;
  function next(reply) {
    if (i === jobs.length) {
      Base.busy('');
      savedIn(
        (jobs.length === 1 ? 'קובץ ה-PDF נשמר' : jobs.length + ' קובצי PDF נשמרו') + ' בתיקייה',
        reply,
      );
      return;
    }
    const j = jobs[i++];
    Base.busy(
      jobs.length > 1 ? 'מכינים PDF ' + i + ' מתוך ' + jobs.length + '...' : 'מכינים PDF...',
    );
    Base.api('/api/pdf', { name: j.name, data: C.slim(j.job), parts: [] }).then(next, err);
  }
  next();
}

// The reminder round

let round = null; // { list of ids, at, sent }

function remindedLately(c) {
  return !!c.remind && c.remind > C.addDays(C.today(), -REMIND_AGAIN_DAYS);
}

// Everyone with a balance to pay; those whose phone has no WhatsApp (none, a landline, a number
// not recognised) are counted apart, since the round cannot reach them.
function debtors() {
  const info = FIGS.info;
  const owe = D.members
    .filter((c) => !c.arch && info[c.id] && info[c.id].bal > 0.004)
    .sort((a, b) => info[b.id].bal - info[a.id].bal);
  const all = owe.filter((c) => C.phone(c.phone).wa);
  all.missed = owe.filter((c) => !C.phone(c.phone).wa);
  return all;
}

function missedSay(list) {
  if (!list.length) return '';
  const n = { '': 0, land: 0, odd: 0 };
  for (const c of list) n[C.phone(c.phone).kind]++;
  const parts = [];
  if (n.land) parts.push(n.land === 1 ? 'אחד עם טלפון קווי' : n.land + ' עם טלפון קווי');
  if (n.odd)
    parts.push(n.odd === 1 ? 'אחד עם מספר שלא זוהה כנייד' : n.odd + ' עם מספר שלא זוהה כנייד');
  if (n['']) parts.push(n[''] === 1 ? 'אחד בלי טלפון' : n[''] + ' בלי טלפון');
  return (
    ' ' +
    (list.length === 1
      ? 'מתפלל אחד עם יתרה לא ייכלל, כי אין אליו וואטסאפ: '
      : list.length.toLocaleString('he-IL') +
        ' מתפללים עם יתרה לא ייכללו, כי אין אליהם וואטסאפ: ') +
    parts.join(', ') +
    '.'
  );
}

function openRound() {
  $('reminderAll').checked = false;
  startRound();
  Base.open('reminderDlg');
}

function startRound() {
  const all = debtors();
  const lately = all.filter(remindedLately).length;
  const list = $('reminderAll').checked ? all : all.filter((c) => !remindedLately(c));
  round = { ids: list.map((c) => c.id), at: 0, sent: false };
  $('reminderAllField').hidden = !lately;
  $('reminderHow').textContent =
    (list.length === 1 ? 'מתפלל אחד' : list.length.toLocaleString('he-IL') + ' מתפללים') +
    ' עם יתרה לתשלום וטלפון נייד, מהיתרה הגדולה לקטנה.' +
    (lately && !$('reminderAll').checked
      ? ' ' +
        (lately === 1 ? 'מתפלל אחד קיבל' : lately + ' קיבלו') +
        ' תזכורת בשבוע האחרון ולא ייכללו.'
      : '') +
    missedSay(all.missed);
  drawRound();
}

function roundMember() {
  while (round && round.at < round.ids.length) {
    const c = C.byId(D.members, round.ids[round.at]);
    if (c) return c;
    round.at++;
  }
  return null;
}

function drawRound() {
  const c = roundMember();
  const left = !!c;
  $('reminderSend').disabled = !left || round.sent;
  $('reminderNext').disabled = !left || !round.sent;
  $('reminderSkip').disabled = !left || round.sent;
  if (!left) {
    $('reminderCard').innerHTML =
      '<div class="empty">' +
      (round.ids.length ? '✓ הסבב הסתיים.' : 'אין למי לשלוח עכשיו.') +
      '</div>';
    return;
  }
  const bal = FIGS.info[c.id].bal;
  $('reminderCard').innerHTML =
    '<span class="sm">' +
    (round.at + 1) +
    ' מתוך ' +
    round.ids.length +
    '</span>' +
    '<b>' +
    esc(c.name) +
    ' · <span class="owe">' +
    money(bal) +
    '</span></b>' +
    (c.remind ? '<span class="sm">תזכורת אחרונה: ' + C.dShow(c.remind) + '</span>' : '') +
    '<pre>' +
    esc(C.message(D, c, bal)) +
    '</pre>' +
    (round.sent ? '<span class="ok">✓ וואטסאפ נפתח. כששולחים שם, עוברים לבא.</span>' : '');
}

// The date of the reminder is kept on the congregant, so that the round can be resumed and
// nobody is reminded twice in a week by mistake.
export function sendReminder(c) {
  let url;
  try {
    url =
      '__WHATSAPP__' +
      C.phone(c.phone).wa +
      '?text=' +
      encodeURIComponent(C.message(D, c, FIGS.info[c.id].bal));
  } catch (e) {
    // A text with half a character in it has no address.
    return Promise.reject(
      new Error(
        'אי אפשר לפתוח את התזכורת: יש בנוסח שלה תו פגום. מתקנים את נוסח התזכורת בהגדרות או את שם המתפלל.',
      ),
    );
  }
  return Base.api('/api/link', { url: url }).then(() => {
    const now = C.byId(D.members, c.id);
    if (now) putMember(now, { remind: C.today() });
    save();
    draw();
  });
}

function roundSend() {
  const c = roundMember();
  if (!c || round.sent) return;
  round.sent = true;
  drawRound();
  sendReminder(c).then(drawRound, (e) => {
    round.sent = false;
    drawRound();
    err(e);
  });
}

function roundNext() {
  if (!round) return;
  round.at++;
  round.sent = false;
  drawRound();
}

$('periodDlg').addEventListener('change', drawPeriod);
$('periodPrint').onclick = () => printPeriod(false);
$('periodPdf').onclick = () => printPeriod(true);
$('allSheetsBtn').onclick = openBulk;
$('allSheetsDlg').addEventListener('change', drawBulk);
$('allSheetsPrint').onclick = bulkPrint;
$('allSheetsPdf').onclick = bulkPdf;
$('allSheetsMail').onclick = bulkMail;
$('allSheetsGo').onclick = () => {
  Base.close('allSheetsDlg');
  openStoredRun();
};
$('periodMail').onclick = mailPeriod;
$('reminderBtn').onclick = openRound;
$('reminderAll').onchange = startRound;
$('reminderSend').onclick = roundSend;
$('reminderNext').onclick = roundNext;
$('reminderSkip').onclick = roundNext;
