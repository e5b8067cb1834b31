'use strict';
// A window whose host has gone says so at once, sends nothing more to its port, keeps what it had
// not saved in the origin's own storage, sealed so that no page served there later reads it, and
// the next window of the program started again offers it back.

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { launchBrowser } = require('./lib/host');
const { acceptedHost, openContext, stored, until, sleep, text, shown } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();

// A request that the page's clock set off has reached the port by then.
const REQUEST_MS = 300;

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

function fixture() {
  return ledger(
    [
      { id: 'a', name: 'אבי כהן' },
      { id: 'b', name: 'בני לוי' },
    ],
    [{ id: 'e1', member: 'a', amt: 100 }],
    { cur: 'a' },
  );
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
      assert.equal((await first.api('/api/data', fixture())).status, 200);
      // The window of the next start shares this one's origin and storage: one browser context.
      const ctx = await openContext(browser, { windows });
      const win = await ctx.newPage();
      await win.goto(await first.launch());
      await win.waitForFunction(() => Base.$('startBtn').onclick !== null);
      await win.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();

      if (c.unsaved) {
        const held = [];
        // Never answered: still on their way, the save and the drafts that carry its journal.
        await win.route('**/api/data', (r) => held.push(r));
        await win.route('**/api/draft', () => {});
        await win.fill('#quickAmount', '36');
        await win.press('#quickAmount', 'Enter');
        assert.equal(await until(() => held.length), 1);
      }
      const killed = Date.now();
      await first.kill();
      assert.equal(
        await until(() => shown(win, 'goneDlg'), 3000),
        true,
        'the window says the program is gone',
      );
      assert.ok(Date.now() - killed < 3000);
      assert.equal(await text(win, 'goneTitle'), '⚠️ התוכנה נסגרה');
      assert.match(
        await text(win, 'goneText'),
        c.unsaved ? /^מה שעוד לא נשמר שמור בצד/ : /^כל מה שעשיתם נשמר\./,
      );
      assert.match(await text(win, 'goneText'), /פתחו את התוכנה שוב/);

      // The program started again on the same port and folders, with the same stored ledger.
      next = await acceptedHost({ port: first.port, root: first.root });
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
      assert.equal(
        await text(again, 'askText'),
        'בחלון קודם של התוכנה היה שינוי אחד שלא נשמר. להחזיר אותו לפנקס?',
      );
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
      await next?.stop();
      await first.stop();
    }
  });
}

// Another program on the port the host served on: it answers everything, and hears what comes.
async function listener(port) {
  const heard = [];
  const srv = http.createServer((req, res) => {
    heard.push(`${req.method} ${req.url}`);
    res
      .writeHead(req.url === '/alive' ? 204 : 200, { 'Content-Type': 'text/html' })
      .end(req.url === '/alive' ? '' : '<!doctype html><title>x</title>');
  });
  srv.on('upgrade', (req, socket) => {
    heard.push(`upgrade ${req.url}`);
    socket.destroy();
  });
  await new Promise((resolve, reject) => {
    srv.once('error', reject);
    srv.listen(port, '127.0.0.1', resolve);
  });
  return { heard, close: () => new Promise((r) => (srv.closeAllConnections(), srv.close(r))) };
}

// A window on a host of its own, once it shows the ledger; the host pings nothing by itself.
async function windowOn(windows) {
  const host = await acceptedHost({ keepAlive: false });
  assert.equal((await host.api('/api/data', fixture())).status, 200);
  const ctx = await openContext(browser, { windows });
  const win = await ctx.newPage();
  await win.clock.install(); // its time runs on, and the test can move it ahead
  await win.goto(await host.launch());
  await win.waitForFunction(() => Base.$('startBtn').onclick !== null);
  await win.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();
  return { host, ctx, win };
}

// Once it has found its host gone, a window asks nothing more of the port, whoever answers there:
// another program taking the port after the window said so, or at once, before it knew.
for (const c of [
  { name: 'after the window said so', atOnce: false },
  { name: 'at once', atOnce: true },
]) {
  it(
    `a window whose host was killed sends nothing more to its port, taken by another program ${c.name}`,
    { timeout: 60000 },
    async () => {
      const windows = new Set();
      const { host, win } = await windowOn(windows);
      let other;
      try {
        await host.kill();
        if (c.atOnce) other = await listener(host.port);
        assert.equal(
          await until(() => shown(win, 'goneDlg'), 5000),
          true,
          'the window says the program is gone',
        );
        assert.match(await text(win, 'goneText'), /פתחו את התוכנה שוב/);
        other ??= await listener(host.port);
        const before = other.heard.length;
        // Two pings' time and more, then as long as a request takes to arrive.
        await win.clock.runFor(12000);
        await sleep(REQUEST_MS);
        assert.deepEqual(other.heard.slice(before), [], 'the window went on asking the port');
        // What the window asked before it knew: whether its host was still there, once.
        assert.ok(
          other.heard.every((r) => r.startsWith('GET /api/ping')) && other.heard.length <= 1,
          other.heard.join(', '),
        );
      } finally {
        for (const w of windows) await w.close();
        await other?.close();
        await host.stop();
      }
    },
  );
}

// The texts of the ledger that must never stand in the origin's storage.
const SECRETS = ['אבי', 'כהן', 'רחוב הסוד 7', '"member"', '"entries"', '"journal"'];
function plainIn(storage) {
  return SECRETS.filter((t) => storage.includes(t));
}
function storageOf(page) {
  return page.evaluate(() => JSON.stringify(Object.entries(localStorage)));
}

it(
  'what a window whose host has gone keeps is sealed: a page served on the port reads nothing of it, the program started again opens it',
  { timeout: 60000 },
  async () => {
    const windows = new Set();
    const { host, ctx, win } = await windowOn(windows);
    let other;
    let next;
    try {
      const held = [];
      // Never answered: still on their way, the save and the drafts that carry its journal.
      await win.route('**/api/data', (r) => held.push(r));
      await win.route('**/api/draft', () => {});
      await win.fill('#detailAddress', 'רחוב הסוד 7');
      await win.press('#detailAddress', 'Tab');
      await win.fill('#quickAmount', '36');
      await win.press('#quickAmount', 'Enter');
      assert.equal(await until(() => held.length), 1);
      await host.kill();
      assert.equal(await until(() => shown(win, 'goneDlg'), 5000), true);
      assert.match(await text(win, 'goneText'), /^מה שעוד לא נשמר שמור בצד/);
      assert.match(await storageOf(win), /"sorvel\.kept"/, 'something was kept');
      assert.deepEqual(plainIn(await storageOf(win)), []);

      // Another program's page at the same origin, as a reload would show it: it reads the storage.
      other = await listener(host.port);
      const stranger = await ctx.newPage();
      await stranger.goto(`http://127.0.0.1:${host.port}/`);
      assert.match(await storageOf(stranger), /"sorvel\.kept"/);
      assert.deepEqual(plainIn(await storageOf(stranger)), []);
      await stranger.close();
      await other.close();
      other = null;

      next = await acceptedHost({ port: host.port, root: host.root });
      const again = await ctx.newPage();
      await again.goto(await next.launch());
      assert.equal(await until(() => shown(again, 'askDlg')), true, 'the kept changes are offered');
      assert.equal(
        await text(again, 'askText'),
        'בחלון קודם של התוכנה היו 2 שינויים שלא נשמרו. להחזיר אותם לפנקס?',
      );
      await again.click('#askAlt');
      assert.equal(await until(() => stored(next).entries.length === 2), true);
      assert.equal(stored(next).members.find((m) => m.id === 'a').addr, 'רחוב הסוד 7');
      assert.equal(stored(next).entries[1].amt, 36);
    } finally {
      for (const w of windows) await w.close();
      await other?.close();
      await next?.stop();
      await host.stop();
    }
  },
);

// A closing window has no time to seal: what it keeps is the journal it sealed ahead, as sealed as
// the rest, and the next window lays it.
it(
  "what a closing window keeps in the origin's storage is sealed too, and the next window lays it",
  { timeout: 60000 },
  async () => {
    const windows = new Set();
    const { host, ctx, win } = await windowOn(windows);
    try {
      // Never answered, for every window of the browser: neither the save nor the drafts arrive.
      const held = [];
      await ctx.route('**/api/data', (r) => held.push(r));
      await ctx.route('**/api/draft', () => {});
      await win.fill('#detailAddress', 'רחוב הסוד 7');
      await win.press('#detailAddress', 'Tab');
      assert.equal(await until(() => held.length), 1);
      await win.close({ runBeforeUnload: false });
      await ctx.unrouteAll({ behavior: 'ignoreErrors' });

      // A page of another program at the origin reads the storage.
      const stranger = await ctx.newPage();
      await stranger.route('**/*', (r) =>
        r.fulfill({
          status: 200,
          contentType: 'text/html',
          body: '<!doctype html><title>x</title>',
        }),
      );
      await stranger.goto(host.url);
      assert.match(
        await storageOf(stranger),
        /"sorvel\.kept"/,
        'the closing window kept its change',
      );
      assert.deepEqual(plainIn(await storageOf(stranger)), []);
      await stranger.close();

      const again = await ctx.newPage();
      await again.goto(await host.launch());
      assert.equal(
        await until(() => stored(host).members.find((m) => m.id === 'a').addr === 'רחוב הסוד 7'),
        true,
        'the next window laid it',
      );
    } finally {
      for (const w of windows) await w.close();
      await host.stop();
    }
  },
);

// An older version kept its journals as they are. While the key is new they are offered once
// more, and kept again sealed; one that turns up unsealed once the key is old is not the
// program's, and is neither offered nor kept.
it(
  'journals an older version kept unsealed are offered back while the key is new, then kept sealed',
  { timeout: 60000 },
  async () => {
    const base = Core.normalize(fixture());
    const changed = {
      ...base,
      members: base.members.map((m) => (m.id === 'a' ? { ...m, addr: 'רחוב הסוד 7' } : m)),
    };
    const old = JSON.stringify([{ why: 'gone', journal: Core.journal(Core.mark(base), changed) }]);
    function plant(page, text) {
      return page.evaluate((t) => localStorage.setItem('sorvel.kept', t), text);
    }
    const windows = new Set();
    const first = await acceptedHost();
    let next;
    try {
      assert.equal((await first.api('/api/data', fixture())).status, 200);
      const ctx = await openContext(browser, { windows });
      // The origin's storage as the older version left it, before any window of this one.
      const page = await ctx.newPage();
      await page.goto(first.url);
      await plant(page, old);
      await page.goto(await first.launch());
      assert.equal(await until(() => shown(page, 'askDlg')), true, 'the older journal is offered');
      assert.equal(
        await text(page, 'askText'),
        'בחלון קודם של התוכנה היה שינוי אחד שלא נשמר. להחזיר אותו לפנקס?',
      );
      assert.equal(
        await until(async () => plainIn(await storageOf(page)).length === 0),
        true,
        'kept again sealed',
      );
      assert.match(await storageOf(page), /"sorvel\.kept"/);

      // Offered again in the next window, from its sealed form, and taken back.
      await page.reload();
      assert.equal(await until(() => shown(page, 'askDlg')), true);
      await page.click('#askAlt');
      assert.equal(
        await until(() => stored(first).members.find((m) => m.id === 'a').addr === 'רחוב הסוד 7'),
        true,
      );
      await page.close();

      // The program started again: its key is no longer new.
      await first.kill();
      next = await acceptedHost({ port: first.port, root: first.root });
      assert.equal((await next.api('/api/data', fixture())).status, 200);
      const later = await ctx.newPage();
      await later.goto(next.url);
      await plant(later, old);
      await later.goto(await next.launch());
      await later.waitForFunction(() => Base.$('startBtn').onclick !== null);
      await until(() => shown(later, 'askDlg'), 1000);
      assert.equal(await shown(later, 'askDlg'), false, 'nothing is offered');
      assert.deepEqual(plainIn(await storageOf(later)), []);
    } finally {
      for (const w of windows) await w.close();
      await next?.stop();
      await first.stop();
    }
  },
);

// A line that drops while its host is still there is only a hiccup: the window asks the host,
// which answers, opens its line again and goes on saving.
it(
  'a line that drops while the host is there opens again, and the window goes on',
  { timeout: 60000 },
  async () => {
    const windows = new Set();
    const host = await acceptedHost();
    try {
      assert.equal((await host.api('/api/data', fixture())).status, 200);
      const ctx = await openContext(browser, { windows });
      const win = await ctx.newPage();
      let lines = 0;
      await win.routeWebSocket('**/api/line*', (ws) => {
        ws.connectToServer();
        // The first line drops soon after it opened, as no host ever drops it.
        if (++lines === 1) setTimeout(() => ws.close(), 500);
      });
      await win.goto(await host.launch());
      await win.waitForFunction(() => Base.$('startBtn').onclick !== null);
      await win.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();
      assert.equal(await until(() => lines === 2, 15000), true, 'the line was opened again');
      assert.equal(await shown(win, 'goneDlg'), false);
      await win.fill('#quickAmount', '18');
      await win.press('#quickAmount', 'Enter');
      assert.equal(
        await until(() => stored(host).entries.length === 2),
        true,
        'the window still saves',
      );
    } finally {
      for (const w of windows) await w.close();
      await host.stop();
    }
  },
);
