// Text: escaping, safe conversion, cutting, cleaning; ids and lookups by id.

const HTML = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function esc(s) {
  if (s == null) return '';
  return text(s).replace(/[&<>"']/g, (c) => HTML[c]);
}

// String conversion that never throws: {"toString": 1} from a file has no usable text.
export function text(v) {
  if (typeof v === 'string') return v;
  try {
    return String(v);
  } catch (e) {
    return '';
  }
}

// Control characters are what these take out of a text.
// eslint-disable-next-line no-control-regex
const STRIP = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u200E\u200F\u202A-\u202E]+/g;
// The first max UTF-16 units of s, one fewer when the last would be the first half of a pair:
// half an emoji is no character, and breaks every use of the text outside the page.
export function cut(s, max) {
  if (s.length <= max) return s;
  const c = s.charCodeAt(max - 1);
  return s.slice(0, c >= 0xd800 && c <= 0xdbff ? max - 1 : max);
}

export function str(v, max) {
  if (typeof v !== 'string') return '';
  max = max || 200;
  v = v.replace(STRIP, '');
  return cut(v, max);
}

// eslint-disable-next-line no-control-regex
const CTRL = /[\u0000-\u001F\u200E\u200F\u202A-\u202E]/g;
const WS = /\s+/g;
// Most names are already clean; one test spares the three rewrites.
// eslint-disable-next-line no-control-regex
const DIRTY = /[\u0000-\u001F\u200E\u200F\u202A-\u202E]|[^\S ]| {2}|^ | $/;
export function clean(s, max) {
  if (s == null) return '';
  s = text(s);
  max = max || 80;
  if (DIRTY.test(s)) s = s.replace(CTRL, ' ').replace(WS, ' ').trim();
  return cut(s, max);
}

export function byId(list, id) {
  if (!list) return null;
  for (let i = 0; i < list.length; i++) {
    const el = list[i];
    if (el && el.id === id) return el;
  }
  return null;
}

export function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

export const SEP = ' · ';

export const byName = new Intl.Collator('he').compare;

export function filled(v) {
  return v !== undefined && v !== null && v !== '' && v !== false;
}
