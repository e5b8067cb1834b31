// Mail: the text that goes with a document, the documents a congregant can be sent, and the
// messages of a whole run, as the host's mail jobs take them.

import { donationYears, isReceipt } from './donations.js';
import { households } from './household.js';
import { filled } from './phones.js';
import { kitParts } from './print.js';
import { str, text } from './text.js';
import { MMSG } from './tables.js';
import { part, slim } from './years.js';

export { MMSG };

// The settings' mail text, with the WhatsApp text's placeholders.
export function mailText(d, c, bal) {
  return filled(d.settings.mmsg || MMSG, d, c, bal);
}

// An address the host sends to: local@domain.tld without spaces, brackets, quotes or commas.
export function mailOk(v) {
  return (
    /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:".]+(?:\.[^\s@<>()[\]\\,;:".]+)+$/.test(text(v)) &&
    !/[^\x21-\x7e]/.test(text(v))
  );
}

// The congregant's address as the card keeps it, '' when none or not one to send to.
export function mailOf(c) {
  const a = str(c && c.email, 254).trim();
  return mailOk(a) ? a : '';
}

// One message: the printout job's title names the subject and the file.
export function mailItem(d, c, doc, bal, to) {
  const title = kitParts(doc.job).title || doc.label;
  const name = d.settings.name;
  return {
    to,
    name: c.name,
    who: c.id,
    kind: doc.kind,
    subject: title + (name ? ' – ' + name : ''),
    text: mailText(d, c, bal),
    file: title,
    consent: c.consent === true,
    data: slim(doc.job),
  };
}

// What a congregant can be sent: the statement, the year's summary, the summary of each year's
// donations, each payment's confirmation and each donation receipt; `why` says why one cannot go
// (a donation receipt to a donor whose consent is not on the card).
export function mailDocs(d, c, Y) {
  const docs = [
    { key: 'st', kind: 'statement', label: 'דף חשבון', job: { data: d, member: c.id } },
    { key: 'y', kind: 'summary', label: 'סיכום ' + Y, job: { data: d, member: c.id, year: Y } },
  ];
  const mine = d.entries.filter((e) => e.member === c.id);
  for (const y of donationYears({ entries: mine }))
    docs.push({
      key: 'g' + y,
      kind: 'donations',
      label: 'סיכום תרומות ' + y,
      job: { data: d, kind: 'donations', year: y, member: c.id },
    });
  for (let i = mine.length - 1; i >= 0; i--) {
    const e = mine[i];
    if (isReceipt(e))
      docs.push({
        key: 'd' + e.id,
        kind: 'donation',
        label: 'קבלה על תרומה מס\u05F3 ' + e.drec,
        job: { data: d, don: e.id, mailed: true },
        why:
          c.consent === true
            ? ''
            : 'קבלה על תרומה נשלחת בדוא״ל רק לתורם שהסכמתו לקבלות ממוחשבות רשומה בכרטיס',
      });
    else if (e.kind === 'pay' && e.rec)
      docs.push({
        key: 'r' + e.id,
        kind: 'receipt',
        label: 'אישור תשלום מס\u05F3 ' + e.rec,
        job: { data: d, rec: e.id },
      });
  }
  return docs;
}

// A run over many congregants: a message each to those with an address, each with the ledger of
// its own congregant only (and of the accounts a household's statement takes in); the others, in
// the order given, for print. `job(c)` is the printout of one, `bal(c)` the balance its text names.
export function mailRun(d, list, kind, job, bal) {
  const items = [];
  const none = [];
  let H = null;
  for (const c of list) {
    const to = mailOf(c);
    if (!to) {
      none.push(c);
      continue;
    }
    const j = Object.assign({}, job(c));
    if (j.house) H = H || households(d);
    const one = part(d, [c.id].concat((j.house && H.heads.get(c.id)) || []));
    j.data = one;
    items.push(mailItem(one, c, { kind, label: '', job: j }, bal(c), to));
  }
  return { items, none };
}
