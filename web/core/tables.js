// The ledger's fixed tables: its limits, the kinds of entry, the ways of paying, the default messages.

export const MAX_MEMBERS = 20000;
export const MAX_ENTRIES = 300000;
export const MSG =
  'שלום {שם}, לפי הרישום בבית הכנסת היתרה לתשלום היא {יתרה}. תודה רבה ותזכו למצוות! {ביתכנסת}';
export const YMSG = 'שלום {שם}, תזכורת מבית הכנסת: יום השנה ל{נפטר} יחול ב{תאריך}. {ביתכנסת}';
// The text of a message that carries a document by mail.
export const MMSG =
  'שלום {שם},\n\nמצורף המסמך מבית הכנסת {ביתכנסת}.\nהיתרה בחשבון היום: {יתרה}.\n\nבברכה,\nגבאי בית הכנסת';
export const HD_MODES = ['both', 'civil', 'heb']; // Hebrew dates beside the civil ones; civil only; Hebrew first
export const MAX_YZ = 20000;
export const MONTHS = [
  'ינואר',
  'פברואר',
  'מרץ',
  'אפריל',
  'מאי',
  'יוני',
  'יולי',
  'אוגוסט',
  'ספטמבר',
  'אוקטובר',
  'נובמבר',
  'דצמבר',
];

export const KINDS = Object.freeze({
  neder: Object.freeze(['🕍', 'נדר / עלייה', 1]),
  dues: Object.freeze(['📅', 'דמי חבר', 1]),
  charge: Object.freeze(['🧾', 'חיוב אחר', 1]),
  pay: Object.freeze(['💰', 'תשלום', -1]),
  adj: Object.freeze(['\u270F\uFE0F', 'תיקון', 1]),
});
export const METHODS = Object.freeze({
  cash: 'מזומן',
  check: 'צ\u05F3ק',
  transfer: 'העברה',
  card: 'אשראי',
  app: 'אפליקציה',
  other: 'אחר',
});
// A donation receipt's reporting: not reported; sent out for reporting; reported.
export const REP_STATES = ['', 'sent', 'done'];
export const TRIBES = Object.freeze({ '': '', kohen: 'כהן', levi: 'לוי', yisrael: 'ישראל' });

// Only a table's own keys: "constructor" or "toString" must never pass as a kind.
const has = Object.prototype.hasOwnProperty;
export function own(table, k) {
  return typeof k === 'string' && has.call(table, k);
}
