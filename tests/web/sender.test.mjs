// How the window sends its saves and drafts, run by node straight from web/window/sender.js: the
// moves of a sender from state to state and what each sends, one request of a kind on its way,
// and the reckoning around a save (sizes, slices, what a failure says).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STATES,
  Sender,
  saveFailure,
  sizeParts,
  slicer,
  step,
  utf8,
} from '../../web/window/sender.js';

describe('the moves of a sender', () => {
  // [from, event, to, what goes out]
  const moves = [
    // A change goes at once when nothing is on its way, or after the one on its way.
    ['idle', 'go', 'sending', 'one'],
    ['sending', 'go', 'again', null],
    ['again', 'go', 'again', null],
    // A failed one is tried again at the next moment to send, as is a refused one.
    ['failed', 'go', 'sending', 'one'],
    ['refused', 'go', 'sending', 'one'],
    // The answer to the one on its way, with nothing changed since.
    ['sending', 'ok', 'idle', null],
    ['sending', 'fail', 'failed', null],
    ['sending', 'stale', 'refused', null],
    ['sending', 'big', 'idle', null],
    // With a change since: it goes after any answer that leaves this window's ledger standing.
    ['again', 'ok', 'sending', 'one'],
    ['again', 'fail', 'sending', 'one'],
    ['again', 'stale', 'refused', null],
    ['again', 'big', 'idle', null],
    // A closing page's own request goes beside whatever is on its way.
    ['idle', 'close', 'idle', 'beside'],
    ['sending', 'close', 'sending', 'beside'],
    ['again', 'close', 'again', 'beside'],
    ['failed', 'close', 'failed', 'beside'],
    // After a refusal: the latest ledger taken replaces what changed meanwhile.
    ['refused', 'reloaded', 'idle', null],
    ['again', 'reloaded', 'sending', null],
    ['sending', 'reloaded', 'sending', null],
    // Or it could not be had: this window's ledger is owed to the host.
    ['refused', 'unreloaded', 'failed', null],
    ['idle', 'unreloaded', 'failed', null],
    ['sending', 'unreloaded', 'sending', null],
    // An answer with nothing on its way changes nothing.
    ['idle', 'ok', 'idle', null],
    ['failed', 'fail', 'failed', null],
  ];
  for (const [from, event, to, sends] of moves) {
    test(`${from} --${event}--> ${to}${sends ? ', sends ' + sends : ''}`, () => {
      assert.deepEqual(step(from, event), { state: to, sends });
    });
  }

  test('once the host has gone, nothing moves a sender and nothing goes out', () => {
    const events = ['go', 'ok', 'fail', 'stale', 'big', 'close', 'reloaded', 'unreloaded', 'gone'];
    for (const from of STATES) assert.deepEqual(step(from, 'gone'), { state: 'gone', sends: null });
    for (const event of events)
      assert.deepEqual(step('gone', event), { state: 'gone', sends: null });
  });

  test('a state it does not know is a fault, not a standstill', () => {
    assert.throws(() => step('sent', 'go'), /no state sent/);
  });
});

// A sender whose requests the test answers: each request is { what, answer(a) }.
function rig() {
  const posted = [];
  const aside = [];
  const s = new Sender(
    (what) =>
      new Promise((resolve) => {
        posted.push({ what, answer: resolve });
      }),
    (a) => s.on(a),
    (what) => aside.push(what),
  );
  return { s, posted, aside };
}

// Lets the answer's promise run.
function settle() {
  return new Promise((r) => setImmediate(r));
}

describe('one request of a kind on its way', () => {
  test('a burst of changes sends once after its wait, and the changes made meanwhile once after the answer', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { s, posted } = rig();
    s.later(400);
    t.mock.timers.tick(300);
    s.later(400);
    t.mock.timers.tick(399);
    assert.equal(posted.length, 0, 'each change starts the wait again');
    assert.equal(s.owes, true);
    t.mock.timers.tick(1);
    assert.equal(posted.length, 1);
    assert.equal(s.state, 'sending');
    // Changes while it is on its way: none goes beside it.
    s.later(400);
    t.mock.timers.tick(400);
    s.now();
    s.later(400);
    t.mock.timers.tick(400);
    assert.equal(posted.length, 1);
    assert.equal(s.state, 'again');
    posted[0].answer('ok');
    await settle();
    assert.equal(posted.length, 2, 'one follow-up at the answer');
    assert.equal(posted[1].what, undefined, 'the follow-up carries the document as it stands');
    assert.equal(s.still, false);
    posted[1].answer('ok');
    await settle();
    assert.equal(posted.length, 2);
    assert.deepEqual([s.state, s.still, s.owes], ['idle', true, false]);
  });

  test('a failed request is owed until a flush or the next change sends it again', async () => {
    const { s, posted } = rig();
    s.now('body');
    assert.equal(posted[0].what, 'body', 'what goes at once is handed to the request');
    posted[0].answer('fail');
    await settle();
    assert.deepEqual([s.state, s.still, s.owes], ['failed', true, true]);
    s.flush();
    assert.equal(posted.length, 2);
    posted[1].answer('ok');
    await settle();
    s.flush();
    assert.equal(posted.length, 2, 'nothing owed, nothing sent');
  });

  test('a change waiting for its moment goes with a request that leaves now', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { s, posted } = rig();
    s.later(300);
    s.now();
    t.mock.timers.tick(300);
    assert.equal(posted.length, 1);
    assert.equal(s.state, 'sending', 'the wait ended with the request');
    s.later(300);
    s.cancel();
    t.mock.timers.tick(300);
    assert.deepEqual([s.state, posted.length], ['sending', 1]);
  });

  test("a closing page's request goes beside the one on its way and changes nothing of it", async () => {
    const { s, posted, aside } = rig();
    s.now();
    s.close('last');
    assert.deepEqual(aside, ['last']);
    assert.equal(s.state, 'sending');
    posted[0].answer('ok');
    await settle();
    assert.equal(posted.length, 1);
  });

  test('a refused save sends nothing more until the window has taken the latest ledger', async () => {
    const { s, posted } = rig();
    s.now();
    s.now(); // a change on its way meanwhile
    posted[0].answer('stale');
    await settle();
    assert.deepEqual([s.state, posted.length, s.owes], ['refused', 1, false]);
    s.on('reloaded');
    assert.equal(s.state, 'idle');
  });

  test('once the host has gone, no change waits and nothing is sent, even at an answer', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { s, posted, aside } = rig();
    s.now();
    s.later(300);
    s.on('gone');
    t.mock.timers.tick(300);
    s.later(300);
    assert.equal(s.timer, 0);
    s.now();
    s.flush();
    s.close('last');
    posted[0].answer('ok');
    await settle();
    assert.deepEqual([posted.length, aside.length, s.state, s.owes], [1, 0, 'gone', false]);
  });
});

describe('the size of a text as a request carries it', () => {
  test('counts UTF-8 bytes', () => {
    for (const t of ['', 'abc', 'אבי כהן', '₪ 18', '😀 ו-🕯️', 'a\u0080\u07ff\u0800\uffff']) {
      assert.equal(utf8(t), Buffer.byteLength(t, 'utf8'), JSON.stringify(t));
    }
  });

  test('each part is counted when it is new, and its size kept while it is sent before', () => {
    const bytes = [];
    assert.equal(sizeParts(['ab', 'אב', 'c'], bytes), 2 + 4 + 1);
    assert.equal(sizeParts([null, 'א', null], bytes), 2 + 2 + 1);
    // A text of fewer parts no longer counts the parts it lost.
    assert.equal(sizeParts([null, null], bytes), 2 + 2);
    assert.equal(sizeParts([null, null, 'xyz'], bytes), 2 + 2 + 3);
  });
});

test('a slice lets its first run through, and ends once its time is up', () => {
  let now = 0;
  const enough = slicer(6, () => now);
  now = 50;
  assert.equal(enough(), false, 'the first run goes, however late');
  const fresh = slicer(6, () => now);
  now = 56;
  assert.equal(fresh(), false);
  assert.equal(fresh(), false, 'not past its time yet');
  now = 57;
  assert.equal(fresh(), true);
});

describe('what a failed save says', () => {
  const AGAIN = 'השמירה לא הצליחה. נסו שוב בעוד רגע: השינוי הבא ינסה לשמור שוב.';
  const FULL = 'השמירה לא הצליחה: אין מספיק מקום פנוי בדיסק.';
  const GONE = 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.';
  function failure(message, code) {
    return Object.assign(new Error(message), code === undefined ? {} : { code });
  }
  // [the failure, what the window says]
  const cases = [
    // The host's words say the whole of it.
    [failure(FULL, 'full'), FULL],
    [failure('אין הרשאה', 'denied'), 'אין הרשאה'],
    [failure('גדול מדי', 'tooLarge'), 'גדול מדי'],
    [failure('הפנקס השתנה', 'stale'), 'הפנקס השתנה'],
    // A failure with no cause of its own, whatever its words: try again.
    [failure('השמירה לא הצליחה', 'failed'), AGAIN],
    [failure('השמירה לא הצליחה: הפנקס השתנה בחלון אחר מאז שנטען כאן.', 'failed'), AGAIN],
    [failure('השמירה לא הצליחה', ''), AGAIN],
    [failure('boom'), AGAIN],
    [failure('', 'full'), AGAIN],
    // Words that do not say it was the save that failed are said after that.
    [failure(GONE, 'gone'), 'השמירה לא הצליחה: ' + GONE],
    [failure('הבקשה לא נקראה', 'body'), 'השמירה לא הצליחה: הבקשה לא נקראה'],
  ];
  for (const [e, text] of cases) {
    test(`${e.code ?? 'no code'}: ${e.message || 'no words'}`, () => {
      assert.deepEqual(saveFailure(e), { code: e.code ?? '', text });
    });
  }
});
