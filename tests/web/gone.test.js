'use strict';
// A window whose host has gone says so at once, keeps what it had not saved in the origin's own
// storage, and the next window on the same port offers it back.

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./lib/host');
const { acceptedHost, openContext, stored, until, text, shown } = require('./lib/window');
const { loadCore } = require('./lib/core');

const Core = loadCore();

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

function ledger() {
  const d = Core.blank();
  d.members.push(Core.member({ id: 'a', name: 'אבי כהן' }), Core.member({ id: 'b', name: 'בני לוי' }));
  d.entries.push(Core.entry({ id: 'e1', member: 'a', amt: 100 }));
  d.cur = 'a';
  return d;
}

for (const c of [
  { name: 'with a change it had not saved', unsaved: true },
  { name: 'with everything saved', unsaved: false },
]) {
  it(`a window whose host has gone says so at once, ${c.name}, and the next window offers it back`, async () => {
    const first = await acceptedHost({ keepAlive: false });
    let next;
    const windows = new Set();
    try {
      assert.equal((await first.api('/api/data', ledger())).status, 200);
      // The window of the next start shares this one's origin and storage: one browser context.
      const ctx = await openContext(browser, { windows });
      const win = await ctx.newPage();
      await win.goto(await first.launch());
      await win.waitForFunction(() => Base.$('startBtn').onclick !== null);
      await win.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();

      if (c.unsaved) {
        const held = [];
        await win.route('**/api/data', (r) => held.push(r)); // never answered: still on its way
        await win.fill('#qAmt', '36');
        await win.press('#qAmt', 'Enter');
        assert.equal(await until(() => held.length), 1);
      }
      const killed = Date.now();
      await first.stop();
      assert.equal(await until(() => shown(win, 'goneDlg'), 3000), true, 'the window says the program is gone');
      assert.ok(Date.now() - killed < 3000);
      assert.equal(await text(win, 'goneT'), '⚠️ התוכנה נסגרה');
      assert.match(await text(win, 'goneText'), c.unsaved ? /^מה שעוד לא נשמר שמור בצד/ : /^כל מה שעשיתם נשמר\./);
      assert.match(await text(win, 'goneText'), /פתחו את התוכנה שוב/);

      // The program started again on the same port, with the same stored ledger.
      next = await acceptedHost({
        port: first.port,
        before: (dirs) => {
          fs.mkdirSync(dirs.appData, { recursive: true });
          fs.writeFileSync(path.join(dirs.appData, 'data.json'), JSON.stringify(ledger()));
        },
      });
      const again = await ctx.newPage();
      await again.goto(await next.launch());
      await again.waitForFunction(() => Base.$('startBtn').onclick !== null);
      if (!c.unsaved) {
        await until(() => shown(again, 'askDlg'), 1000);
        assert.equal(await shown(again, 'askDlg'), false, 'nothing is offered');
        return;
      }
      assert.equal(await until(() => shown(again, 'askDlg')), true);
      assert.equal(await text(again, 'askTitle'), 'להחזיר את מה שלא נשמר?');
      assert.equal(await text(again, 'askText'), 'בחלון קודם של התוכנה היה שינוי אחד שלא נשמר. להחזיר אותו לפנקס?');
      assert.equal(await text(again, 'askAlt'), '↩️ להחזיר');
      await again.click('#askAlt');
      assert.equal(await until(() => stored(next).entries.length === 2), true);
      assert.deepEqual([stored(next).entries[1].member, stored(next).entries[1].amt], ['a', 36]);
      // Once taken back, it is not offered again.
      await again.reload();
      await again.waitForFunction(() => Base.$('startBtn').onclick !== null);
      await until(() => shown(again, 'askDlg'), 1000);
      assert.equal(await shown(again, 'askDlg'), false);
    } finally {
      for (const w of windows) await w.close();
      await first.stop();
      await next?.stop();
    }
  });
}
