// Donation receipts in the window: the institution and its signature in the settings, the donor's
// details on the card, the receipt of a donation and its cancellation, the list of receipts to
// report with the numbers that come back, and a donor's year.

import { D } from './state.js';
import { $, C, err, esc, fieldWhy, money, pdf, prn, putMember } from './shell.js';
import { save } from './saving.js';
import { recSlot } from './sync.js';

// The institution

const INST = {
  institutionName: ['name', 80],
  institutionReg: ['reg', 20],
  institutionAddress: ['addr', 120],
  institutionPhone: ['phone', 30],
  institutionApproval: ['approval', 30],
  institutionFrom: ['from', 0],
  institutionTo: ['to', 0],
  institutionSigner: ['signer', 60],
};

export function openInst() {
  const i = D.settings.inst;
  for (const id of Object.keys(INST)) $(id).value = i[INST[id][0]] || '';
  $('donationDefault').checked = D.settings.donDefault;
  $('signatureOut').textContent = '';
  showSig();
  Base.open('institutionDlg');
}

function setInst(el) {
  const f = INST[el.id];
  if (!f) return;
  const v = f[1] ? C.clean(el.value, f[1]) : C.okDate(el.value) ? el.value : '';
  D.settings.inst = Object.assign({}, D.settings.inst, { [f[0]]: v });
  save();
}

// The picture as the host keeps it: the settings name it only while the host has it.
function showSig() {
  Base.api('/api/signature', {}).then((r) => {
    const img = $('signatureImage');
    img.hidden = !r.uri;
    if (r.uri) img.src = r.uri;
    $('signatureDelete').hidden = !r.uri;
    if (D.settings.inst.sig !== r.name) {
      D.settings.inst = Object.assign({}, D.settings.inst, { sig: r.name });
      save();
    }
  }, err);
}

function pickSig(f) {
  if (!f) return;
  const out = $('signatureOut');
  if (!/^image\/(png|jpeg)$/.test(f.type)) {
    out.textContent = 'בוחרים תמונה מסוג PNG או JPEG.';
    return;
  }
  const read = new FileReader();
  read.onload = () => {
    Base.api('/api/signature', { data: read.result }).then(
      (r) => {
        D.settings.inst = Object.assign({}, D.settings.inst, { sig: r.name });
        save();
        out.textContent = '✓ החתימה נשמרה.';
        showSig();
      },
      (e) => {
        out.textContent = e && e.message ? e.message : String(e);
      },
    );
  };
  read.readAsDataURL(f);
}

function dropSig() {
  Base.api('/api/signature', { data: '' }).then(() => {
    D.settings.inst = Object.assign({}, D.settings.inst, { sig: '' });
    save();
    showSig();
  }, err);
}

$('institutionDlg').addEventListener('change', (e) => {
  if (INST[e.target.id]) setInst(e.target);
  else if (e.target.id === 'donationDefault') {
    D.settings.donDefault = e.target.checked;
    save();
  } else if (e.target.id === 'signatureFile') {
    pickSig(e.target.files[0]);
    e.target.value = '';
  }
});
$('signaturePick').onclick = () => $('signatureFile').click();
$('signatureDelete').onclick = dropSig;
$('settingsInstitution').onclick = openInst;

// The donor on the card

export function donorHtml(c) {
  function field(id, label, control) {
    return '<div class="field"><label for="' + id + '">' + label + '</label>' + control + '</div>';
  }
  return (
    '<div class="det don">' +
    field(
      'detailIdNumber',
      'מספר זהות (לקבלות על תרומה)',
      '<input type="text" id="detailIdNumber" inputmode="numeric" dir="ltr" maxlength="12" autocomplete="off" value="' +
        esc(c.idNum || '') +
        '">',
    ) +
    field(
      'detailEmail',
      'דוא״ל',
      '<input type="email" id="detailEmail" dir="ltr" maxlength="120" autocomplete="off" value="' +
        esc(c.email || '') +
        '">',
    ) +
    '<label class="chk"><input type="checkbox" id="detailConsent"' +
    (c.consent ? ' checked' : '') +
    '> הסכים לקבלות ממוחשבות בדוא״ל' +
    (c.consent && c.consentOn ? ' (מ-' + C.dShow(c.consentOn) + ')' : '') +
    '</label>' +
    '</div>'
  );
}

// The ID number is checked as it is typed; only a valid one, or none, is kept.
function idNote(el) {
  const r = C.readId(el.value);
  const digits = el.value.replace(/\D/g, '');
  // Fewer than nine digits may still be on their way: said only once the field is left.
  const why =
    r.why &&
    (digits.length >= 9 ||
      el !== document.activeElement ||
      /\D/.test(el.value.replace(/[\s-]/g, '')))
      ? r.why
      : '';
  fieldWhy(el, why, !!why);
  el.classList.toggle('bad', !!why);
  return r;
}

// Whether el is one of the donor's fields: then it is taken care of here.
export function donorField(el, c, final) {
  if (el.id === 'detailIdNumber') {
    const r = idNote(el);
    if (!final) return true;
    if (r.why) {
      Base.toast(r.why, null, true);
      return true;
    }
    if (r.id !== (c.idNum || '')) {
      putMember(c, { idNum: r.id });
      save();
    }
    return true;
  }
  if (el.id === 'detailEmail') {
    if (!final) return true;
    const v = C.clean(el.value, 120);
    const bad = v && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v);
    fieldWhy(el, bad ? 'כתובת הדוא״ל לא נראית שלמה, כמו name@example.com' : '', bad);
    el.classList.toggle('bad', !!bad);
    if (!bad && v !== (c.email || '')) {
      putMember(c, { email: v });
      save();
    }
    return true;
  }
  if (el.id === 'detailConsent') {
    if (!final) return true;
    putMember(c, { consent: el.checked, consentOn: el.checked ? C.today() : '' });
    save();
    return true;
  }
  return false;
}

// The quick entry's donation choice, and a cheque's number and bank.

export function quickDonHtml(c) {
  const house = (c.house || []).filter((h) => h.first);
  return (
    '<div class="field" id="quickDonationField" style="visibility:hidden"><label for="quickDonation">קבלה</label><select id="quickDonation">' +
    '<option value="">🧾 אישור תשלום</option><option value="1"' +
    (D.settings.donDefault ? ' selected' : '') +
    '>🎗️ קבלה על תרומה</option></select></div>' +
    // A member of the household may give in his own name, for his own tax return.
    (house.length
      ? '<div class="field" id="quickDonorField" style="visibility:hidden"><label for="quickDonor">התורם</label><select id="quickDonor">' +
        '<option value="">' +
        esc(c.name) +
        '</option>' +
        house
          .map(
            (h) =>
              '<option value="' +
              esc(h.id) +
              '">' +
              esc(C.donorOf(D, { member: c.id, by: h.id }).name) +
              '</option>',
          )
          .join('') +
        '</select></div>'
      : '')
  );
}

// Shows the donation choice for a payment, and the cheque's fields (there only then) for one by
// cheque.
export function quickDonShow(kind, method) {
  if (!$('quickDonationField')) return;
  const pay = kind === 'pay';
  $('quickDonationField').style.visibility = pay ? 'visible' : 'hidden';
  if ($('quickDonorField'))
    $('quickDonorField').style.visibility =
      pay && $('quickDonation').value === '1' ? 'visible' : 'hidden';
  const want = pay && method === 'check';
  if (want && !$('quickCheque')) {
    ($('quickDonorField') || $('quickDonationField')).insertAdjacentHTML(
      'afterend',
      '<div class="field" id="quickChequeField"><label for="quickCheque">מס׳ צ׳ק</label><input type="text" id="quickCheque" maxlength="20" dir="ltr"></div>' +
        '<div class="field" id="quickBankField"><label for="quickBank">בנק</label><input type="text" id="quickBank" maxlength="40"></div>',
    );
  } else if (!want && $('quickCheque')) {
    $('quickChequeField').remove();
    $('quickBankField').remove();
  }
}

// What the quick entry holds of these, for its draft: { don, chk, bank }.
export function quickDonTyped() {
  return {
    don: !!$('quickDonation') && $('quickDonation').value === '1',
    chk: $('quickCheque') ? $('quickCheque').value : '',
    bank: $('quickBank') ? $('quickBank').value : '',
    by: $('quickDonor') ? $('quickDonor').value : '',
  };
}

export function quickDonPut(q) {
  if (!$('quickDonation')) return;
  if (typeof q.don === 'boolean') $('quickDonation').value = q.don ? '1' : '';
  if (
    $('quickDonor') &&
    typeof q.by === 'string' &&
    $('quickDonor').querySelector('option[value="' + CSS.escape(q.by) + '"]')
  )
    $('quickDonor').value = q.by;
  for (const [id, v, n] of [
    ['quickCheque', q.chk, 20],
    ['quickBank', q.bank, 40],
  ])
    if ($(id) && $(id) !== document.activeElement)
      $(id).value = typeof v === 'string' ? v.slice(0, n) : '';
}

// The fields a payment of the quick entry adds: a cheque's number and bank, and, for a donation,
// its receipt from the series.
export function quickDonFields(pay, method) {
  if (!pay || !$('quickDonation')) return {};
  const f = {};
  if (method === 'check' && $('quickCheque')) {
    f.chk = $('quickCheque').value;
    f.bank = $('quickBank').value;
  }
  if ($('quickDonation').value !== '1') return f;
  if ($('quickDonor') && $('quickDonor').value) f.by = $('quickDonor').value;
  return C.giveReceipt(D, f, recSlot());
}

export function quickDonReset() {
  if (!$('quickDonation')) return;
  $('quickDonation').value = D.settings.donDefault ? '1' : '';
  if ($('quickDonor')) $('quickDonor').value = '';
  if ($('quickCheque')) $('quickCheque').value = $('quickBank').value = '';
}

// A receipt: printed, or saved as PDF.

export function donAsk(asked) {
  const e = C.byId(D.entries, asked.id);
  if (!e || !e.drec) return;
  const who = C.donorOf(D, e);
  const title = (e.cancels ? 'ביטול קבלה על תרומה ' : 'קבלה על תרומה ') + C.recText(e.drec);
  function job() {
    return { data: D, don: e.id };
  }
  Base.ask(
    '🎗️ ' + title.replace(/ ([^ ]+)$/, ' מס\u05F3 $1'),
    money(Math.abs(e.amt)) +
      ' מאת ' +
      who.name +
      '.' +
      (e.rep === 'done' ? ' דווחה, מספר דיווח ' + e.repNo + '.' : ' עדיין לא דווחה לרשות המסים.'),
    '🖨️ הדפסה',
    () => prn(job()),
    { label: '📄 PDF', run: () => pdf(job(), title + ' - ' + who.name) },
  );
}

// The editor of a receipt: nothing of it changes; a mistake is cancelled by a receipt of the
// same series, and a new receipt then given if one is due.

// Whether the editor is showing receipt e: then its fields are read only.
export function edDon(e) {
  const locked = C.isReceipt(e);
  for (const id of [
    'entryKind',
    'entryAmount',
    'entryDate',
    'entryMethod',
    'entryNote',
    'entryFund',
    'entryCheque',
    'entryBank',
    'entryDonation',
  ])
    if ($(id)) $(id).disabled = locked;
  $('entrySave').hidden = $('entryDelete').hidden = locked;
  const why = C.whyNoCancel(D, e);
  $('entryCancel').hidden = !locked || !!why;
  $('entryDonationReceipt').hidden = !locked;
  $('entryDonation').checked = !!e.don;
  $('entryDonationField').hidden = e.kind !== 'pay';
  $('entryCheque').value = e.chk || '';
  $('entryBank').value = e.bank || '';
  edChkShow();
  const note = $('entryDonationNote');
  if (locked) {
    const undone = e.cancels ? null : C.cancelOf(D, e.drec);
    note.textContent =
      (e.cancels
        ? 'קבלת ביטול מס\u05F3 ' +
          C.recText(e.drec) +
          ', מבטלת את קבלה מס\u05F3 ' +
          C.recText(e.cancels) +
          '. '
        : 'ניתנה קבלה על תרומה מס\u05F3 ' + C.recText(e.drec) + '. ') +
      (undone ? 'הקבלה בוטלה בקבלה מס\u05F3 ' + C.recText(undone.drec) + '. ' : '') +
      'קבלה על תרומה לא משנים ולא מוחקים: טעות מתקנים בקבלת ביטול, ואז רושמים תרומה חדשה.';
  }
  note.hidden = !locked;
  return locked;
}

export function edChkShow() {
  $('entryChequeField').hidden = $('entryBankField').hidden = !(
    $('entryKind').value === 'pay' && $('entryMethod').value === 'check'
  );
  $('entryDonationField').hidden = $('entryKind').value !== 'pay';
}

// The fields of the editor's own: a cheque's number and bank, and a receipt for a payment marked
// a donation now.
export function edDonFields(e, kind) {
  const f = { chk: '', bank: '' };
  if (kind === 'pay' && $('entryMethod').value === 'check') {
    f.chk = $('entryCheque').value;
    f.bank = $('entryBank').value;
  }
  if (kind === 'pay' && $('entryDonation').checked && !e.drec)
    return C.giveReceipt(D, f, recSlot());
  return f;
}

export function edCancel(e, done) {
  const why = C.whyNoCancel(D, e);
  if (why) return Base.toast(why, null, true);
  const who = C.donorOf(D, e);
  Base.ask(
    'לבטל את קבלה מס\u05F3 ' + C.recText(e.drec) + '?',
    'תירשם קבלת ביטול על ' +
      money(Math.abs(e.amt)) +
      ' של ' +
      who.name +
      ', עם מספר משלה, והיתרה תחזור להיות כמו לפני התשלום. ' +
      'גם את הביטול מדווחים לרשות המסים. אחר כך אפשר לרשום את התרומה מחדש כמו שצריך.',
    '✖ ביטול הקבלה',
    () => {
      const n = C.entry(C.cancelFields(D, e, C.today(), recSlot()));
      D.entries.push(n);
      save();
      done(n);
    },
    null,
    { danger: true },
  );
}

// A donor's year

let dyMember = '';

export function openDonorYear(c) {
  dyMember = c.id;
  const ys = C.donationYears(D);
  const now = C.today().slice(0, 4);
  if (ys.indexOf(now) < 0) ys.unshift(now);
  $('donorYearTitle').textContent = '🎗️ תרומות ' + c.name;
  $('donorYearChoice').innerHTML = ys.map((y) => '<option>' + y + '</option>').join('');
  // From January to March the year just ended is the one a tax return asks for.
  const last = String(+now - 1);
  $('donorYearChoice').value = +C.today().slice(5, 7) <= 3 && ys.indexOf(last) >= 0 ? last : ys[0];
  Base.open('donorYearDlg');
}

function donorYearJob() {
  return { data: D, kind: 'donations', member: dyMember, year: $('donorYearChoice').value };
}

$('donorYearPrint').onclick = () => {
  Base.close('donorYearDlg');
  prn(donorYearJob());
};
$('donorYearPdf').onclick = () => {
  const c = C.byId(D.members, dyMember);
  Base.close('donorYearDlg');
  pdf(donorYearJob(), 'סיכום תרומות ' + $('donorYearChoice').value + ' - ' + (c ? c.name : ''));
};
