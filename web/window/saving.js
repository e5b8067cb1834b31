// Saving: the ledger and the draft sent to the host one request at a time, the journal sealed
// ahead for a closing window, a ledger past the size the host takes, and what the window does
// once its host has gone.

import { emit } from './events.js';
import {
  BASE,
  D,
  LIMIT,
  REV,
  acked,
  editing,
  gone,
  ready,
  setAcked,
  setBase,
  setDoc,
  setGone,
  setRev,
  unread,
} from './state.js';
import { $, C, ROOM_HOW, TO_CLOSE, afterFrame, draw } from './shell.js';
import { LIVE_ID, journal, keep, putKept, seal } from './journal.js';
import { Sender, saveFailure, sizeParts, slicer } from './sender.js';

// A request that outlives its page may carry this much; Chromium allows 64 KiB in all.
const KEEP_BYTES = 60000;

// Saving. The stored ledger is never overwritten before it was read, at most one save is on its
// way (saves, a Sender), and changes made meanwhile go out together as soon as it has answered:
// saves that overlap can reach the disk in any order. A refused save starts again from the
// stored ledger (keep.js tells saves 'reloaded', or 'unreloaded' when it could not be had); one
// that failed is tried again at the next change.
//
// The text of the largest ledger took the page about 0.3 s to make and the browser as long again
// to take in for a request, on every save. So a worker sends it: the page makes only the parts
// of the text that changed (Core.texts), and the worker sends them with the parts it kept.

let asked = false; // the browser asked before closing

// Resolves with { ok, text } of the host's answer, or null when none came (as Base.outcome takes
// it). The worker runs it too, so it uses nothing around it. more: header fields of the
// request's own, if any (a save's X-Rev, the revision its document was made from, so that the
// host refuses it over a newer one; a draft's X-Draft).
function postText(url, token, body, keepalive, more) {
  const headers = Object.assign({ 'X-Token': token, 'Content-Type': 'application/json' }, more);
  return fetch(url, {
    method: 'POST',
    keepalive: keepalive,
    headers: headers,
    body: body,
  })
    .then((r) => {
      return r.text().then((t) => {
        return { ok: r.ok, text: t };
      });
    })
    .catch(() => {
      return null;
    });
}

// The worker's own code: each message brings the parts that changed, null for the others. A
// held message only keeps its parts: that text is not sent. Each part is kept as a blob, whose
// bytes the browser holds, and a save's body is a blob of those parts, read out by the request
// as it goes: a body of bytes was copied whole by the page, by its request and by the browser's
// network service, every save, and the copies of the first saves of the largest ledger held
// more than 300 MiB at once.
function worker() {
  const parts = [];
  onmessage = function (m) {
    const p = m.data.parts;
    parts.length = p.length;
    for (let i = 0; i < p.length; i++) if (p[i] !== null) parts[i] = new Blob([p[i]]);
    if (m.data.hold) return;
    postText(
      m.data.url,
      m.data.token,
      new Blob(parts),
      false,
      m.data.rev ? { 'X-Rev': m.data.rev } : null,
    ).then((a) => {
      postMessage(a);
    });
  };
}

// Started with the page: a worker started while the browser asks about closing would wait for
// the answer. A new one keeps nothing, and the text is made again for the next save.
const SAVER = URL.createObjectURL(
  new Blob([postText + '\n(' + worker + ')();'], { type: 'text/javascript' }),
);
let answer = null; // takes the worker's answer to the save on its way
let saver = null;
let textParts = null; // the changed parts of the text, in step with the parts the worker keeps
let partBytes = []; // the UTF-8 size of each part the worker keeps
function freshSaver() {
  if (saver) saver.terminate();
  saver = new Worker(SAVER);
  saver.onmessage = function (m) {
    answer(m.data);
  };
  textParts = C.texts();
  partBytes = [];
}
freshSaver();

// A ledger left alone this long lets go of its text, megabytes kept for saves that may not come
// for hours; the next save makes it again in slices, which takes it longer but holds the page
// no longer.
const REST_MS = 20000;
let restT = 0;
function rest() {
  clearTimeout(restT);
  restT = setTimeout(() => {
    // A save to come starts the time again once it is in.
    if (saves.still) freshSaver();
  }, REST_MS);
}

// Resolves with { answer, carried } (the host's answer, and the document as the save carries it),
// or with { big: size } when the text is past the host's limit: the worker keeps that text, and
// it is not sent. What is left to make of the text is made in slices with the page free between
// them, and the document goes as it stands at the last: a save before the text made ahead was
// ready (on a busy machine) held the page for over half a second.
function post() {
  return new Promise((resolve) => {
    function step() {
      const enough = slicer(AHEAD_MS);
      let cut = false;
      const parts = textParts(D, () => {
        return (cut = enough());
      });
      const size = sizeParts(parts, partBytes);
      if (cut) {
        saver.postMessage({ parts: parts, hold: true });
        setTimeout(step, 0);
        return;
      }
      if (size > LIMIT) {
        saver.postMessage({ parts: parts, hold: true });
        resolve({ big: size });
        return;
      }
      warnSize(size);
      const carried = carry();
      answer = (a) => {
        resolve({ answer: a, carried: carried });
      };
      saver.postMessage({
        url: location.origin + '/api/data',
        token: TOKEN,
        rev: REV,
        parts: parts,
      });
    }
    step();
  });
}

// The document as a save carries it, and its mark (Core.mark), what the journal counts from once
// it is stored.
function carry() {
  return { doc: snap(D), mark: C.mark(D) };
}

// Once the ledger is in, its text is made ahead in idle slices of a few milliseconds and the
// worker keeps it, so the first save makes and hands over only what changed since: made at
// once, the largest ledger's text held the page for over half a second. The slices and the
// saves share textParts and the worker takes messages in order, so either may come first. Once
// the whole text is made, its size is known, and a ledger near the host's limit says so.
const AHEAD_MS = 6; // making a part's text takes about as long again to hand it over
export function ahead() {
  // A busy page still gets a slice every tenth of a second: the text must be ready soon.
  requestIdleCallback(
    () => {
      if (!ready || !editing) return;
      const parts = textParts(D, slicer(AHEAD_MS));
      for (let i = 0; i < parts.length; i++) {
        if (parts[i] !== null) {
          sizeParts(parts, partBytes);
          saver.postMessage({ parts: parts, hold: true });
          ahead();
          return;
        }
      }
      let size = 0;
      for (let i = 0; i < parts.length; i++) size += partBytes[i] || 0;
      warnSize(size);
      rest();
    },
    { timeout: 100 },
  );
}

// keep: the whole text, for a request that outlives the page; without it the worker sends.
function postSave(keep) {
  if (!keep) return post();
  const carried = carry();
  return postText('/api/data', TOKEN, keep, true, REV ? { 'X-Rev': REV } : null).then((a) => {
    return { answer: a, carried: carried };
  });
}

// The save's answer: the document it carried is the host's now, or the save failed (said each
// time), was refused, or did not go.
function saveAnswered(r) {
  rest();
  if (r.big) {
    saves.on('big');
    tooBig(r.big);
    unjournal();
    settled();
    sealLive();
    return;
  }
  let event = 'ok';
  try {
    const j = Base.outcome(r.answer);
    setAcked(r.carried.mark);
    if (j && j.rev) setRev(j.rev);
    setBase(r.carried.doc);
    told('saved');
  } catch (e) {
    const f = saveFailure(e);
    if (f.code === 'stale') {
      saves.on('stale');
      emit('save refused');
      return;
    }
    event = 'fail';
    Base.toast(f.text, null, true);
  }
  if (!saves.on(event)) {
    unjournal();
    allSaid();
  }
  settled();
  sealLive();
}

export const saves = new Sender(postSave, saveAnswered);

export function save(now) {
  if (gone) {
    hostGone();
    return;
  }
  if (!ready || !editing) {
    saves.cancel();
    if (unread) notRead();
    return;
  }
  if (now) saves.now();
  else saves.later(400);
  sealSoon();
}

// The draft: what the window holds that is not in the ledger yet (the batch sheet, a quick
// entry begun), one object of named parts that the host keeps beside the ledger. A piece sets
// or clears its part by name; the whole object goes out a moment after the last change, one
// request at a time, and comes back at the next start to the function the piece gave onDraft.
const DRAFT_MS = 300;
let draft = {}; // the parts as they stand
// name: function (part) that takes a part back at start; it answers null, or { text, button }:
// what came back, for the message, and a toast button that goes to it
const draftBacks = {};
let draftSaid = false; // the last draft failed, and the window said so

export function onDraft(name, back) {
  draftBacks[name] = back;
}

// value null or undefined clears the part.
export function setDraft(name, value) {
  if (value == null) {
    if (!Object.prototype.hasOwnProperty.call(draft, name)) return;
    delete draft[name];
  } else {
    draft[name] = value;
  }
  // Only the window that edits keeps the draft: the others show what it keeps.
  if (!ready || !editing) return;
  drafts.later(DRAFT_MS);
}

// The part goes from the draft, and the draft goes now.
export function dropDraft(name) {
  delete draft[name];
  drafts.now();
}

// A draft sent while the ledger has changes not yet saved carries their journal. Nothing orders
// two drafts on their way, and a closing window sends its journal beside the one already on its
// way: should that older one land last, it must not take the journal with it.
let draftJournal = false; // the last draft sent carried a journal
function draftBody() {
  const j = dataUnsaved() ? journal() : null;
  draftJournal = !!j;
  if (!j) return JSON.stringify(draft);
  const d = {};
  Object.keys(draft).forEach((k) => {
    d[k] = draft[k];
  });
  d.journal = j;
  return JSON.stringify(d);
}

// Once everything is saved, the draft that went with a journal goes again without it.
export function unjournal() {
  if (draftJournal && !dataUnsaved() && !gone) drafts.now();
}

// Each draft goes with this window's mark and its number, and the host keeps none older than
// one of this window it has written: the newer holds everything the older did.
const DRAFT_FROM = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) =>
  b.toString(16).padStart(2, '0'),
).join('');
let draftN = 0;
function postDraft(body, keepalive) {
  return postText('/api/draft', TOKEN, body, keepalive, { 'X-Draft': DRAFT_FROM + ' ' + ++draftN });
}

function draftAnswered(a) {
  let event = 'ok';
  try {
    Base.outcome(a);
    draftSaid = false;
  } catch (e) {
    // Said once, not at every keystroke that follows.
    if (!draftSaid) Base.toast('מה שהוקלד ועוד לא נרשם לא נשמר בצד: ' + e.message, null, true);
    draftSaid = true;
    event = 'fail';
  }
  if (!drafts.on(event)) allSaid();
  settled();
}

// A closing page's draft is a request that outlives it, sent beside one on its way if need be,
// as the closing page made it.
export const drafts = new Sender(
  () => {
    return postDraft(draftBody(), false);
  },
  draftAnswered,
  () => {
    postDraft(JSON.stringify(draft), true);
  },
);

// At start, or when editing moves to this window, with the draft the host kept: each piece
// takes its part back, or hears that there is none; one message says what came back. Parts no
// piece takes are kept as they are.
export function draftBack(kept) {
  draft = {};
  if (kept && typeof kept === 'object' && !Array.isArray(kept)) {
    Object.keys(kept).forEach((k) => {
      draft[k] = kept[k];
    });
  }
  const said = [];
  const buttons = [];
  Object.keys(draftBacks).forEach((k) => {
    const r = draftBacks[k](Object.prototype.hasOwnProperty.call(draft, k) ? draft[k] : null);
    if (r && r.text) said.push(r.text);
    if (r && r.button) buttons.push(r.button);
  });
  if (said.length) Base.toast('↩ חזר מה שהוקלד ועוד לא נרשם: ' + said.join('; ') + '.', buttons);
  return said.length > 0;
}

// The closing question got its answer: everything reached the disk.
function allSaid() {
  if (asked && !saves.owes && !drafts.owes) {
    asked = false;
    Base.toast('✓ הכול נשמר. אפשר לסגור את החלון.');
  }
}

export function dataUnsaved() {
  return ready && saves.owes;
}

function unsaved() {
  return dataUnsaved() || (ready && drafts.owes);
}

// What waits for its moment, or failed, goes now.
export function sendWaiting() {
  saves.flush();
  drafts.flush();
}

// The field being typed into commits as if it had been left, so that closing the window keeps
// it; a field that commits on change tells by its change listener.
function commitField() {
  const el = document.activeElement;
  if (!el || !(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return;
  if (el.value === el.defaultValue) return;
  el.dispatchEvent(new Event('change', { bubbles: true }));
  el.defaultValue = el.value;
}

// A document of any size needs its whole request to arrive, and a closing page cuts off its
// requests: so the save goes out now and the browser asks the user to wait for it.
addEventListener('beforeunload', (e) => {
  commitField();
  if (!unsaved()) return;
  sendWaiting();
  asked = true;
  e.preventDefault();
  e.returnValue = '';
});

// Leaving all the same. A small document still fits in a request that outlives the page, and
// that request is the save on its way like any other; never one beside a save already on its
// way, though, as the two could land in either order. Anything larger, or a save on its way,
// would die with the page: the records changed since the last acknowledged save go with the
// draft as its journal part instead, which the next start lays over the stored ledger. The
// origin's own storage keeps the journal too, for a request that never left.
// A window that only shows the ledger has nothing of its own to keep.
addEventListener('pagehide', () => {
  commitField();
  if (!editing) return;
  // What the window was told to keep for the next window is kept, with every change since.
  if (gone) return;
  const j = dataUnsaved() ? journal() : null;
  // A closing page has little time: the text of a ledger that cannot be small is not made.
  const body =
    j && !saves.busy && D.members.length + D.entries.length < KEEP_BYTES / 80
      ? JSON.stringify(D)
      : '';
  const small = !!body && body.length <= KEEP_BYTES && new Blob([body]).size <= KEEP_BYTES;
  if (j && !small) draft.journal = j;
  // One on its way without keep-alive dies with the page: the same draft goes again with it.
  if (drafts.owes || (j && !small)) drafts.close();
  if (dataUnsaved() && !saves.busy) saves.now(small ? body : undefined);
  if (j) keepLive();
});

// The host has gone (the program was closed, or ended while the window was minimised): the
// window says so and keeps what it had not saved for the next window.
// Each change made since is kept again, under the same id: one journal for the whole time.
export function hostGone() {
  setGone();
  saves.on('gone');
  drafts.on('gone');
  const j = ready && editing && acked ? C.journal(acked, D, LIVE_ID) : null;
  emit('host gone');
  (j ? keep(j, 'gone') : Promise.resolve(false)).then((kept) => {
    $('goneText').textContent =
      (j
        ? kept
          ? 'מה שעוד לא נשמר שמור בצד, והתוכנה תציע להחזיר אותו כשתפתחו אותה שוב. '
          : 'לא הצלחנו לשמור בצד את מה שעוד לא נשמר. '
        : 'כל מה שעשיתם נשמר. ') + 'פתחו את התוכנה שוב, ואפשר לסגור את החלון הזה.';
    Base.open('goneDlg');
  });
}

function notRead() {
  Base.toast(
    'השינוי לא נשמר, כי הנתונים השמורים עוד לא נטענו.',
    [
      {
        label: '🔄 לנסות שוב',
        run: function () {
          emit('load asked');
        },
      },
    ],
    true,
  );
}

export const LOCK = 'ledger';
export const chan = typeof BroadcastChannel === 'function' ? new BroadcastChannel(LOCK) : null;
let warned = false; // the size warning was shown
let whenSettled = []; // run once no save is pending or on its way

// What a refused save or a change past the limit goes back to: records are replaced, never
// changed in place, so copies of the lists are the document as it was.
export function snap(d) {
  const b = { order: Object.keys(d), lists: {}, other: {} };
  b.order.forEach((k) => {
    if (Array.isArray(d[k])) b.lists[k] = d[k].slice();
    else b.other[k] = JSON.stringify(d[k]);
  });
  b.members = b.lists.members;
  b.entries = b.lists.entries;
  b.settings = b.other.settings;
  return b;
}

function unsnap(b) {
  const d = {};
  b.order.forEach((k) => {
    d[k] = k in b.lists ? b.lists[k].slice() : JSON.parse(b.other[k]);
  });
  return d;
}

export function mb(n) {
  return (n / 1048576).toLocaleString('he-IL', { maximumFractionDigits: 1 }) + ' MB';
}

// Nothing of the ledger or the draft is waiting to go or on its way.
function still() {
  return saves.still && drafts.still;
}

export function settle(run) {
  if (still()) run();
  else whenSettled.push(run);
}

export function settled() {
  if (!still()) return;
  const run = whenSettled;
  whenSettled = [];
  run.forEach((f) => {
    f();
  });
}

export function told(t) {
  if (chan) chan.postMessage({ t: t });
}

// The size the host takes

export function warnSize(size) {
  if (size <= LIMIT * 0.8) {
    warned = false;
    return;
  }
  if (warned) return;
  warned = true;
  Base.toast(
    'הפנקס גדול: ' +
      mb(size) +
      ' מתוך ' +
      mb(LIMIT) +
      ' שאפשר לשמור. כשיתמלא, לא יהיה אפשר להוסיף בו. ' +
      ROOM_HOW,
    [TO_CLOSE],
    true,
  );
}

// A change that would make the ledger too large to save is taken back.
function tooBig(size) {
  const was = D;
  setDoc(unsnap(BASE));
  if (was.settings.rec > D.settings.rec) D.settings.rec = was.settings.rec;
  if (was.settings.drec > D.settings.drec) D.settings.drec = was.settings.drec;
  if (C.byId(D.members, was.cur)) D.cur = was.cur;
  draw();
  Base.ask(
    'השינוי לא נשמר: הפנקס מלא',
    'עם השינוי האחרון הפנקס היה מגיע ל-' +
      mb(size) +
      ', יותר מ-' +
      mb(LIMIT) +
      ' שאפשר לשמור, ולכן הוא בוטל. ' +
      ROOM_HOW,
    'הבנתי',
    null,
    TO_CLOSE,
    { cancel: false },
  );
}

// The journal sealed ahead, for a closing window: one sealing at a time, made again once it is
// done when the ledger changed meanwhile.

const KEPT_MAX = 3000000; // characters of a journal's text
let live = null; // { item, text } of this window's journal, sealed
const sealer = new Sender(sealNow, () => {
  sealer.on('ok');
});
function sealLive() {
  sealer.now();
}

// After a change, once its frame is shown: the journal walks every entry, and the change shows
// without it.
let sealAsked = false;
function sealSoon() {
  if (sealAsked) return;
  sealAsked = true;
  afterFrame(() => {
    sealAsked = false;
    sealLive();
  });
}

function sealNow() {
  const j = acked && dataUnsaved() && !gone ? C.journal(acked, D, LIVE_ID) : null;
  if (!j) {
    live = null;
    return Promise.resolve();
  }
  const text = JSON.stringify({ why: 'closed', journal: j });
  if (live && live.text === text) return Promise.resolve();
  // The origin's storage takes a few megabytes: a larger journal (a backup restored, say) goes
  // with the draft alone, and is not sealed again at every change.
  if (text.length > KEPT_MAX) {
    live = null;
    return Promise.resolve();
  }
  return seal(j, 'closed', text).then(
    (item) => {
      live = { item: item, text: text };
    },
    () => {},
  );
}

// At the close: stores the journal sealed ahead, when there is one.
function keepLive() {
  return !!live && putKept(live.item);
}
