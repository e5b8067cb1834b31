'use strict';
// A save the host refuses, as the window tells one refusal from another: by the code the host puts
// beside its words, never by the words, which are the user's to read and may change.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, toast } = require('./lib/window');
const { ledger } = require('./lib/core');

const t = hostPerTest();

// The host's words for a save made from an older ledger than the stored one.
const STALE_WORDS = 'השמירה לא הצליחה: הפנקס השתנה בחלון אחר מאז שנטען כאן.';
const RELOADED = 'הפנקס השתנה בחלון אחר, ולכן נטען כאן מחדש.';

function fixture() {
  return ledger([
    { id: 'a', name: 'אבי כהן' },
    { id: 'b', name: 'בני לוי' },
  ]);
}

// The window's next save answered with answer (status and JSON) instead of reaching the host;
// every request after it goes through.
async function refuseNextSave(page, answer) {
  let refused = false;
  await page.route('**/api/data', (r) => {
    if (refused || r.request().method() !== 'POST') return r.fallback();
    refused = true;
    return r.fulfill(answer);
  });
  return () => refused;
}

describe('a refused save', () => {
  const cases = [
    {
      name: 'the stale code with other words takes the latest ledger',
      answer: { status: 409, json: { error: 'מילים אחרות לגמרי', code: 'stale' } },
      said: (t) => t === RELOADED,
      kept: false,
    },
    {
      name: "another code in the stale refusal's very words is a failed save, tried again",
      answer: { status: 500, json: { error: STALE_WORDS, code: 'failed' } },
      said: (t) => t !== null && t !== RELOADED && t.startsWith('השמירה לא הצליחה'),
      kept: true,
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const page = await t.window(fixture());
      const wasRefused = await refuseNextSave(page, c.answer);
      // Another window's change, stored meanwhile: only a window that takes the latest sees it.
      const latest = fixture();
      latest.members[1] = { ...latest.members[1], name: 'בני לוי השני' };
      assert.equal((await t.host.api('/api/data', latest)).status, 200);

      await page.locator('#list .ci', { hasText: 'אבי כהן' }).click();
      assert.ok(await until(wasRefused), 'the save went out and was refused');
      assert.ok(await until(() => toast(page).then(c.said)), 'the window said what it did');
      function names() {
        return page.locator('#list .ci').allTextContents();
      }
      if (c.kept) {
        // Nothing was taken from the host: the window still shows its own ledger.
        assert.ok((await names()).some((n) => n.includes('בני לוי') && !n.includes('השני')));
      } else {
        assert.ok(await until(async () => (await names()).some((n) => n.includes('בני לוי השני'))));
        assert.equal(stored(t.host).members[1].name, 'בני לוי השני');
      }
      assert.deepEqual(page.errors, []);
    });
  }
});
