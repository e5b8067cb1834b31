// Sending one kind of request to the host (the ledger's save, the draft) one at a time, and what
// saving reckons without the page: the size of a text as a request carries it, the slices the
// text is made in, and what a failed save says. Nothing here reads the page or its globals as it
// is loaded, so node runs it as it is.

// Where a sender stands:
// idle     nothing on its way; the last answer, if any, was taken
// sending  one on its way
// again    one on its way, and what it carries changed since: another goes at its answer
// failed   the last one failed: the next moment to send tries again
// refused  the host refused a save made from an older ledger: the window takes the latest
// gone     the host has gone: nothing more goes out
//
// What happens to it: 'go' (the moment to send: a change has waited its time, or at once), the
// answer to the one on its way ('ok', 'fail', 'stale', 'big': too large to send, kept back),
// 'close' (a closing page's own request, which outlives it, beside any on its way), 'reloaded'
// and 'unreloaded' (after a refusal, the latest stored ledger was taken, or could not be had:
// what this window had is then its own to save again), and 'gone'.
//
// Each move: [the state after, what goes out: 'one' (the request), 'beside' (a closing page's), or
// nothing]. An event a state does not list leaves it as it is and sends nothing.
const MOVES = {
  idle: { go: ['sending', 'one'], close: ['idle', 'beside'], unreloaded: ['failed'] },
  sending: {
    go: ['again'],
    ok: ['idle'],
    fail: ['failed'],
    stale: ['refused'],
    big: ['idle'],
    close: ['sending', 'beside'],
  },
  // A refusal or a text too large drops what changed meanwhile: the window goes back to a ledger
  // it has (the latest, or the one before the change), and saves from there.
  again: {
    go: ['again'],
    ok: ['sending', 'one'],
    fail: ['sending', 'one'],
    stale: ['refused'],
    big: ['idle'],
    close: ['again', 'beside'],
    reloaded: ['sending'],
  },
  failed: { go: ['sending', 'one'], close: ['failed', 'beside'], unreloaded: ['failed'] },
  refused: {
    go: ['sending', 'one'],
    close: ['refused', 'beside'],
    reloaded: ['idle'],
    unreloaded: ['failed'],
  },
  gone: {},
};

export const STATES = Object.keys(MOVES);

// { state, sends } after event in state: sends is 'one', 'beside' or null.
export function step(state, event) {
  if (!Object.prototype.hasOwnProperty.call(MOVES, state)) throw new Error('no state ' + state);
  if (event === 'gone') return { state: 'gone', sends: null };
  const move = MOVES[state][event];
  return move ? { state: move[0], sends: move[1] || null } : { state: state, sends: null };
}

// One kind of request, one on its way at a time; changes made meanwhile go together at its
// answer, as requests that overlap can land in either order.
//   post(what): sends the request, resolving with its answer (what: the one given to now(), if
//     the request goes at once; undefined when it goes at an answer)
//   answered(answer): takes the answer, and gives the sender its event (sender.on)
//   aside(what): a closing page's request, beside the one on its way
export class Sender {
  constructor(post, answered, aside) {
    this.state = 'idle';
    this.timer = 0; // the change waiting for its moment
    this.post = post;
    this.answered = answered;
    this.aside = aside;
  }

  // A change: it goes once ms have passed without another.
  later(ms) {
    this.cancel();
    if (this.state === 'gone') return;
    this.timer = setTimeout(() => {
      this.now();
    }, ms);
  }

  // The change waiting for its moment does not go.
  cancel() {
    clearTimeout(this.timer);
    this.timer = 0;
  }

  now(what) {
    return this.on('go', what);
  }

  // A closing page's request, beside the one on its way.
  close(what) {
    return this.on('close', what);
  }

  // What is waiting for its moment, or failed, goes now.
  flush() {
    if (this.timer || this.state === 'failed') this.now();
  }

  // Makes the move; gives what went out. A request that goes takes the change waiting with it.
  on(event, what) {
    const m = step(this.state, event);
    this.state = m.state;
    if (m.sends || event === 'go' || event === 'close' || event === 'gone') this.cancel();
    if (m.sends === 'one') {
      this.post(what).then((a) => {
        this.answered(a);
      });
    } else if (m.sends === 'beside') {
      this.aside(what);
    }
    return m.sends;
  }

  // One on its way.
  get busy() {
    return this.state === 'sending' || this.state === 'again';
  }

  // Nothing waiting for its moment, nor on its way.
  get still() {
    return !this.timer && !this.busy;
  }

  // Something not yet with the host that this window may still send: waiting, on its way, or
  // failed.
  get owes() {
    return !!this.timer || this.busy || this.state === 'failed';
  }
}

// The UTF-8 size of a text as a request carries it.
export function utf8(t) {
  let n = t.length;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c >= 0x80) n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
  }
  return n;
}

// Keeps in bytes the size of each part of a text about to go (Core.texts: null for a part sent
// before, whose size bytes holds already); gives the size of the whole text.
export function sizeParts(parts, bytes) {
  bytes.length = parts.length;
  let size = 0;
  for (let i = 0; i < parts.length; i++) {
    if (parts[i] !== null) bytes[i] = utf8(parts[i]);
    size += bytes[i] || 0;
  }
  return size;
}

// Asked before each run of the text is made: true once the slice begun now has had its ms, never
// before its first run, so that every slice gets on.
export function slicer(ms, clock) {
  const now = clock || (() => performance.now());
  const t0 = now();
  let first = true;
  return function () {
    if (first) return (first = false);
    return now() - t0 > ms;
  };
}

const SAVE_FAILED = 'השמירה לא הצליחה';
// The host's words for these say themselves that the save failed, and why.
const SAID_WHOLE = new Set(['stale', 'full', 'denied', 'tooLarge']);

// A failed save as the window tells it, from the failure its answer was read into (Base.outcome:
// the host's code, '' when it gave none, 'gone' when no answer came; its message): { code, text }.
// A failure with no cause of its own says only to try again.
export function saveFailure(e) {
  const code = e && typeof e.code === 'string' ? e.code : '';
  const message = e && e.message ? String(e.message) : '';
  let text;
  if (SAID_WHOLE.has(code) && message) text = message;
  else if (code === 'failed' || code === '' || !message)
    text = SAVE_FAILED + '. נסו שוב בעוד רגע: השינוי הבא ינסה לשמור שוב.';
  else text = SAVE_FAILED + ': ' + message;
  return { code: code, text: text };
}
