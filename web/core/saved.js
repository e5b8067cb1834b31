// The saved text of a document, and the journal of what changed since a mark.

import { frozen, sameAt } from './changes.js';
import { normalize } from './records.js';
import { uid } from './text.js';

// The document's JSON text, to the character what JSON.stringify gives, in parts: each list of
// records in runs of RUN, and the text between them. Each call gives every part's text, or null
// where the part is the very one the call before gave: a run's text is made again only when its
// records are not the frozen records it was made of. After one entry is recorded, one run of the
// 300 in the largest ledger is made again.
//
// enough: when given, asked before each run is made; once it answers true, the runs still to
// make stay as the calls before left them (null), so that the text can be made ahead in slices
// that each hold the page only briefly. A call without it gives the whole text.
const RUN = 1000;

export function texts() {
  let was = []; // per part: the records of a run, or the text between runs
  return function (d, enough) {
    const parts = [];
    const now = [];
    let late = false;
    function left(w) {
      now.push(w);
      parts.push(null);
    }
    function run(v, i) {
      const w = was[now.length];
      const n = Math.min(v.length - i, RUN);
      if (Array.isArray(w) && w.length === n && sameAt(v, i, w)) return left(w);
      if (enough && (late || (late = enough()))) return left(w);
      const r = v.slice(i, i + n);
      now.push(frozen(r) ? r : null);
      parts.push(JSON.stringify(r).slice(1, -1));
    }
    let glue = '{';
    function flush() {
      if (glue === was[now.length]) return left(glue);
      now.push(glue);
      parts.push(glue);
    }
    for (const key of Object.keys(d)) {
      const v = d[key];
      const head = (glue === '{' ? '' : ',') + JSON.stringify(key) + ':';
      if (Array.isArray(v) && v.length) {
        glue += head + '[';
        for (let i = 0; i < v.length; i += RUN) {
          flush();
          run(v, i);
          glue = ',';
        }
        glue = ']';
      } else {
        const t = JSON.stringify(v);
        if (t !== undefined) glue += head + t;
      }
    }
    glue += '}';
    flush();
    was = now;
    return parts;
  };
}

// The journal: what changed in a document since a mark was made of it, small whatever the
// document's size, and the document it was made from with the journal laid over it again.
// Records are frozen, so a record that is not the very one marked is one that changed.

// The lists of records a journal follows: every list of the document.
const JOURNALED = ['members', 'entries', 'yz', 'seats'];

export function mark(d) {
  const m = { settings: JSON.stringify(d.settings), cur: d.cur };
  for (const k of JOURNALED) m[k] = (d[k] || []).slice();
  return m;
}

// The records of now that were not in was, and the ids of was gone from now; null when none.
// Each new record carries `after`, the id of the nearest record before it that was there
// already (null at the very start), so that it goes back to its place.
function listChanges(was, now) {
  let put = [];
  // One walk: the records alike at the start, then what follows them.
  const n = Math.min(was.length, now.length);
  let p = 0;
  while (p < n && now[p] === was[p]) p++;
  if (p === was.length) {
    // The usual case: records only added at the end.
    const anchor = was.length ? was[was.length - 1].id : null;
    for (let i = was.length; i < now.length; i++) put.push({ after: anchor, rec: now[i] });
    return put.length ? { put, del: [] } : null;
  }
  if (inPlace(was, now, p, put)) return put.length ? { put, del: [] } : null;
  put = [];
  // Records added and deleted in one stretch: only that stretch is compared, once the records
  // alike around it are known to hold none of the ids that came or went there (sets of 300,000
  // records took a tenth of a second, after every change until the save was acknowledged).
  let s = 0;
  while (s < n - p && now[now.length - 1 - s] === was[was.length - 1 - s]) s++;
  const wasIn = was.slice(p, was.length - s);
  const nowIn = now.slice(p, now.length - s);
  // The ids of the records that came or went: one that stands in the stretch on both sides is
  // taken alike either way.
  const wasSet = new Set(wasIn);
  const nowSet = new Set(nowIn);
  const inIds = new Set();
  for (const r of wasIn) if (!nowSet.has(r)) inIds.add(r.id);
  for (const r of nowIn) if (!wasSet.has(r)) inIds.add(r.id);
  const h = hashesOf(now);
  const apart = !holds(now, h, 0, p, inIds) && !holds(now, h, now.length - s, now.length, inIds);
  // Else the whole lists are compared: an id of the stretch stands outside it too.
  return apart ? anywhere(wasIn, nowIn, p ? now[p - 1].id : null) : anywhere(was, now, null);
}

// A number of an id: the same id, the same number.
function idHash(id) {
  if (typeof id !== 'string') return 0;
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return h;
}

// The hashes of the ids of the list journaled last, by position, kept in step with it from one
// call to the next (only the stretch that changed is hashed again): reading the ids of 300,000
// records to learn whether one is an id of a stretch took 10 to 60 ms after every change. Only
// frozen records are kept, whose ids cannot change; null for a list of others.
let kept = { list: [], hashes: new Int32Array(0) };
function hashesOf(list) {
  const was = kept.list;
  const n = Math.min(list.length, was.length);
  let p = 0;
  while (p < n && list[p] === was[p]) p++;
  let s = 0;
  while (s < n - p && list[list.length - 1 - s] === was[was.length - 1 - s]) s++;
  const fresh = list.slice(p, list.length - s);
  if (!frozen(fresh)) {
    kept = { list: [], hashes: new Int32Array(0) };
    return null;
  }
  const hashes = new Int32Array(list.length);
  hashes.set(kept.hashes.subarray(0, p));
  for (let i = 0; i < fresh.length; i++) hashes[p + i] = idHash(fresh[i].id);
  hashes.set(kept.hashes.subarray(was.length - s), list.length - s);
  // In place: copying all 300,000 would take longer than the rest.
  if (fresh.length < 10000) was.splice(p, was.length - s - p, ...fresh);
  else kept.list = list.slice();
  kept.hashes = hashes;
  return hashes;
}

// Whether a record of list from from to to has one of ids; hashes: those of the list's ids, if
// kept (hashesOf), which are looked at first.
function holds(list, hashes, from, to, ids) {
  if (!hashes) {
    for (let i = from; i < to; i++) if (ids.has(list[i].id)) return true;
    return false;
  }
  const sieve = new Int32Array(256);
  for (const id of ids) {
    const h = idHash(id);
    sieve[h & 255] |= 1 << ((h >>> 8) & 31);
  }
  for (let i = from; i < to; i++) {
    const h = hashes[i];
    if ((sieve[h & 255] >>> ((h >>> 8) & 31)) & 1 && ids.has(list[i].id)) return true;
  }
  return false;
}

// The records of now not in was, each after the nearest record before it that was there
// already (anchor: that of the records before now, if any), and the ids of was gone from now.
function anywhere(was, now, anchor) {
  const put = [];
  const del = [];
  const old = new Set(was);
  const wasIds = new Set(was.map((r) => r.id));
  const ids = new Set();
  for (const r of now) {
    ids.add(r.id);
    if (!old.has(r)) put.push({ after: anchor, rec: r });
    // A record replaced keeps its place, so the new ones after it follow it there.
    if (wasIds.has(r.id)) anchor = r.id;
  }
  for (const r of was) if (!ids.has(r.id)) del.push(r.id);
  return put.length || del.length ? { put, del } : null;
}

// Whether now is was with records replaced in place, the same ids at the same places, from p
// on: a correction. Each record replaced goes into put, after the one before it.
function inPlace(was, now, p, put) {
  if (was.length !== now.length) return false;
  for (let i = p; i < now.length; i++) {
    if (now[i] === was[i]) continue;
    if (now[i].id !== was[i].id) return false;
    put.push({ after: i ? now[i - 1].id : null, rec: now[i] });
  }
  return true;
}

// A short sign of a marked document: the same sign, very likely the same document. A journal
// carries its mark's, so that the next start can tell whether the stored ledger is still the one
// the journal was made against.
export function sign(m) {
  let h = 0;
  const s = m.settings + '\u0000' + m.cur;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  function last(list) {
    return list.length ? list[list.length - 1].id : '';
  }
  return [m.members.length, m.entries.length, last(m.members), last(m.entries), h].join(':');
}

// id: one journal is told from another by it, and laying the same one twice changes nothing.
export function journal(m, d, id) {
  const j = { id: id || uid(), base: sign(m) };
  let any = false;
  for (const k of JOURNALED) {
    const c = listChanges(m[k], d[k] || []);
    if (c) ((j[k] = c), (any = true));
  }
  if (JSON.stringify(d.settings) !== m.settings) ((j.settings = d.settings), (any = true));
  if (d.cur !== m.cur) ((j.cur = d.cur), (any = true));
  return any ? j : null;
}

// How many records and settings a journal changes.
export function journalSize(j) {
  let n = j.settings ? 1 : 0;
  for (const k of JOURNALED) if (j[k]) n += j[k].put.length + j[k].del.length;
  return n;
}

// d (any value, as normalize takes it) with the journal laid over it, normalized: records put
// replace those of their id, or else go in after their anchor (at the end when d lacks it); ids
// deleted go. A journal that is not one changes nothing.
export function lay(d, j) {
  const x = d && typeof d === 'object' ? d : {};
  const out = { cur: x.cur, settings: x.settings };
  for (const k of JOURNALED) out[k] = x[k];
  if (!j || typeof j !== 'object') return normalize(out);
  for (const k of JOURNALED) {
    const c = j[k];
    if (!c || !Array.isArray(c.put) || !Array.isArray(c.del)) continue;
    const list = Array.isArray(x[k]) ? x[k] : [];
    const del = new Set(c.del);
    const put = new Map();
    for (const p of c.put) if (p && p.rec && typeof p.rec.id === 'string') put.set(p.rec.id, p);
    const kept = [];
    const had = new Set();
    for (const r of list) {
      const id = r && r.id;
      if (del.has(id)) continue;
      const p = put.get(id);
      kept.push(p ? p.rec : r);
      had.add(id);
    }
    // New records by anchor, in the journal's order; a run of new ones follows its first's.
    const after = new Map();
    const root = new Map();
    for (const [id, p] of put) {
      if (had.has(id)) continue;
      let a = p.after == null ? '' : String(p.after);
      if (root.has(a)) a = root.get(a);
      root.set(id, a);
      if (!after.has(a)) after.set(a, []);
      after.get(a).push(p.rec);
    }
    const merged = after.get('') || [];
    after.delete('');
    for (const r of kept) {
      merged.push(r);
      const more = r && after.get(r.id);
      if (more) {
        for (const m of more) merged.push(m);
        after.delete(r.id);
      }
    }
    for (const more of after.values()) for (const m of more) merged.push(m);
    out[k] = merged;
  }
  if (j.settings && typeof j.settings === 'object') {
    out.settings = j.settings;
    // A receipt number once given is never given again: another window may have given more
    // since the journal was made.
    const was = x.settings && typeof x.settings === 'object' ? Number(x.settings.rec) : 0;
    if (was > Number(j.settings.rec)) out.settings = { ...j.settings, rec: was };
  }
  if (typeof j.cur === 'string') out.cur = j.cur;
  return normalize(out);
}
