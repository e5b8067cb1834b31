// The window's standing: the ledger document, its figures as of the latest draw, the revision it
// was made from, whether the stored ledger has been read and whether this window edits it. Other
// modules read these as they are and change them only through the setters here.

export let D = Core.blank(); // the ledger document
export let FIGS = null; // the figures as of the latest draw: info, totals and entriesOf (Core.figures)
export let ready = false; // the stored ledger has been read
export let unread = false; // reading it failed
export let REV = ''; // the revision of the stored ledger that D was made from, as the host names it
export let LIMIT = 41943040; // the most bytes the host takes in a save; "/api/state" says
export let BASE = null; // D as the host last acknowledged it (snap), for what a refused save loses
export const locks = navigator.locks || null;
// Without locks every window edits, and the host's revision alone keeps them apart.
export let editing = !locks;
export let acked = null; // Core.mark of the document as of the last acknowledged save
export let gone = false; // the host has gone

export function setDoc(d) {
  D = d;
}
export function setFigs(f) {
  FIGS = f;
}
export function setReady(on) {
  ready = on;
}
export function setUnread(on) {
  unread = on;
}
export function setRev(rev) {
  REV = rev;
}
export function setLimit(n) {
  LIMIT = n;
}
export function setBase(b) {
  BASE = b;
}
export function setEditing(on) {
  editing = on;
}
export function setAcked(mark) {
  acked = mark;
}
export function setGone() {
  gone = true;
}
