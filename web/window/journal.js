// The journal (Core.journal): what the window has changed since the host last acknowledged a
// save, small whatever the ledger's size. A closing window cannot send a large ledger (a request
// that outlives its page carries 64 KiB at most, and the save worker dies with it), but it can
// send the records it changed; the next start lays them over the stored ledger and saves. It is
// also what a window whose host has gone keeps for the next window.

import { D, acked } from './state.js';
import { C } from './shell.js';

const KEPT = 'sorvel.kept'; // the origin's own storage: journals left by windows before this one

export function journal() {
  return acked ? C.journal(acked, D) : null;
}

// Journals in the origin's own storage: a list of { id, iv, box }, each box a journal with why it
// was kept ('closed' or 'gone'), sealed. Whatever serves on this port once the program has gone
// reads this origin's storage, and must learn nothing of the ledger: so the box is sealed
// (AES-GCM, the id as its additional data, so that no box passes under another's id) with a key
// that only the host gives its own windows, in their page, and keeps in its own folder. The next
// window of the program opens them. Failures of the storage (full, turned off) or of the
// sealing leave only the journal sent to the draft. An older version kept { why, journal } as
// they are: those are read only while the key is new, so one planted since is never taken.
const KEPT_KEY = '__KEPTKEY__';
// Read with a test, not compared as a literal: the bundler would settle a comparison of two
// literals before the host fills the first in.
const KEPT_PLAIN = /^1$/.test('__KEPTNEW__');
let keptKey = null; // the CryptoKey, once imported
function sealKey() {
  if (!keptKey) {
    keptKey = Promise.resolve().then(() => {
      if (!/^[0-9a-f]{64}$/.test(KEPT_KEY)) throw new Error('no key');
      const raw = new Uint8Array(32);
      for (let i = 0; i < 32; i++) raw[i] = parseInt(KEPT_KEY.substr(2 * i, 2), 16);
      return crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, [
        'encrypt',
        'decrypt',
      ]);
    });
  }
  return keptKey;
}

function toB64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromB64(text) {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

// Resolves with the stored item of journal j kept for why; text: the sealed JSON, already made.
export function seal(j, why, text) {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode(text || JSON.stringify({ why: why, journal: j }));
  return sealKey()
    .then((key) => {
      return crypto.subtle.encrypt(
        { name: 'AES-GCM', iv: iv, additionalData: new TextEncoder().encode(j.id) },
        key,
        plain,
      );
    })
    .then((box) => {
      return { id: j.id, iv: toB64(iv), box: toB64(new Uint8Array(box)) };
    });
}

function isSealed(k) {
  return !!k && typeof k.id === 'string' && typeof k.iv === 'string' && typeof k.box === 'string';
}

function keptId(k) {
  return isSealed(k)
    ? k.id
    : k && k.journal && typeof k.journal === 'object'
      ? k.journal.id
      : undefined;
}

function storedKept() {
  try {
    const v = JSON.parse(localStorage.getItem(KEPT) || '[]');
    return Array.isArray(v) ? v : [];
  } catch (e) {
    return [];
  }
}

function setKept(list) {
  try {
    if (list.length) localStorage.setItem(KEPT, JSON.stringify(list));
    else localStorage.removeItem(KEPT);
    return true;
  } catch (e) {
    return false;
  }
}

// The boxes this window has opened ({ why, journal } by box), and those the key cannot open.
const opened = new Map();
const unopened = new Set();

// Opens what the storage holds now; resolves once done, whatever could be opened.
export function openKept() {
  const boxes = storedKept().filter((k) => {
    return isSealed(k) && !opened.has(k.box) && !unopened.has(k.box);
  });
  if (!boxes.length) return Promise.resolve();
  return sealKey().then(
    (key) => {
      return Promise.all(
        boxes.map((k) => {
          return Promise.resolve()
            .then(() => {
              return crypto.subtle.decrypt(
                {
                  name: 'AES-GCM',
                  iv: fromB64(k.iv),
                  additionalData: new TextEncoder().encode(k.id),
                },
                key,
                fromB64(k.box),
              );
            })
            .then((plain) => {
              const v = JSON.parse(new TextDecoder().decode(plain));
              if (!v || !v.journal || v.journal.id !== k.id) throw new Error('not this one');
              opened.set(k.box, { why: v.why, journal: v.journal });
            })
            .catch(() => {
              unopened.add(k.box);
            });
        }),
      );
    },
    () => {},
  );
}

// The kept journals this window can read, as { why, journal }; what it cannot read never will
// be, and goes.
export function keptJournals() {
  const list = storedKept();
  const dead = list.filter((k) => {
    return isSealed(k) ? unopened.has(k.box) : !KEPT_PLAIN;
  });
  if (dead.length)
    setKept(
      list.filter((k) => {
        return dead.indexOf(k) < 0;
      }),
    );
  const out = [];
  list.forEach((k) => {
    if (isSealed(k)) {
      if (opened.has(k.box)) out.push(opened.get(k.box));
    } else if (KEPT_PLAIN && k && k.journal) {
      out.push(k);
    }
  });
  return out;
}

export function putKept(item) {
  return setKept(
    storedKept()
      .filter((k) => {
        return keptId(k) !== item.id;
      })
      .concat([item]),
  );
}

// Keeps journal j, sealed, in place of any kept under its id; resolves with whether it could.
export function keep(j, why) {
  return seal(j, why).then(putKept, () => {
    return false;
  });
}

export function forget(ids) {
  setKept(
    storedKept().filter((k) => {
      return ids.indexOf(keptId(k)) < 0;
    }),
  );
}

// A closing page has no time to seal: the window keeps its journal sealed ahead, made again
// after each change, and the closing page stores that one. One made a moment before the last
// change still holds everything before it, and the draft carries the rest.
export const LIVE_ID = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => {
  return b.toString(16).padStart(2, '0');
}).join('');
