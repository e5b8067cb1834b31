// Phones and the reminder messages sent to them.

import { money } from './money.js';
import { clean, text } from './text.js';

// Direction marks and isolates come in with numbers pasted from spreadsheets and phones.
const PHONE_MARKS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;
// Israeli numbers without their 0: a mobile is 5 and eight digits; a landline is 2, 3, 4, 8 or 9
// and seven digits, or 7 and eight (the 07x lines).
const MOBILE = /^5\d{8}$/;
const LANDLINE = /^(?:[23489]\d{7}|7\d{8})$/;
const AREA = /^[23489]\d{7}$/;
const NO_WA = {
  '': 'אין טלפון',
  land: 'טלפון קווי: אין אליו וואטסאפ',
  odd: 'המספר לא זוהה: וואטסאפ נשלח לנייד (05X) או למספר מחו״ל שנכתב עם +',
  none: 'במספר הטלפון אין ספרות שאפשר לחייג',
};

// A phone number read: text, the number as the ledger writes it (as typed, without direction
// marks, with the 0 put back that a spreadsheet strips from an Israeli number: added); intl, its
// digits as an international number without the +; kind: 'mobile' or 'land' for an Israeli
// number, 'abroad' for one written with + (or 00), 'odd' for one not recognised, '' for none; wa,
// the digits a WhatsApp link takes ('' when the number has no WhatsApp, and why).
export function phone(v) {
  const typed = clean(text(v == null ? '' : v).replace(PHONE_MARKS, ''), 30);
  const digits = typed.replace(/\D/g, '');
  const plus = /^[^0-9]*\+/.test(typed) || /^00[1-9]/.test(digits);
  const out = {
    text: typed,
    intl: digits,
    kind: typed ? 'odd' : '',
    added: false,
    wa: '',
    why: '',
  };
  let nat = null; // the Israeli number without its 0
  if (plus) {
    const d = digits.replace(/^00/, '');
    out.intl = d;
    if (d.startsWith('972')) nat = d.slice(3);
    else if (d.length >= 7 && d.length <= 15) out.kind = 'abroad';
  } else if (digits.startsWith('972') && (digits.length === 11 || digits.length === 12)) {
    nat = digits.slice(3);
  } else if (digits[0] === '0') {
    nat = digits.slice(1);
  } else if (MOBILE.test(digits) || AREA.test(digits)) {
    nat = digits;
    out.added = true;
    out.text = typed.replace(/\d/, '0$&');
  }
  if (nat !== null) {
    nat = nat.replace(/^0/, ''); // "+972 (0)54..."
    out.intl = '972' + nat;
    out.kind = MOBILE.test(nat) ? 'mobile' : LANDLINE.test(nat) ? 'land' : 'odd';
  }
  if (out.kind === 'mobile' || out.kind === 'abroad') out.wa = out.intl;
  else out.why = NO_WA[out.kind === 'odd' && !digits ? 'none' : out.kind];
  return out;
}

// A number's digits as click-to-chat links and other international forms take them.
export function phoneIntl(v) {
  return phone(v).intl;
}

// The WhatsApp reminder in the settings' text.
export function message(d, c, bal) {
  return filled(d.settings.msg, d, c, bal);
}

// A text of the settings with its placeholders filled in for congregant c, whose balance is bal;
// split/join, not replace: a "$&" in a name must arrive as typed.
export function filled(template, d, c, bal) {
  const s = d.settings;
  return text(template)
    .split('{שם}')
    .join(text(c.name))
    .split('{יתרה}')
    .join(money(bal))
    .split('{ביתכנסת}')
    .join(s.name || '');
}
