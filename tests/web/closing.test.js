'use strict';
// Closing the window at once after a change loses nothing, whatever the ledger's size: the change
// goes out as a small journal to the draft, and the next start lays it over the stored ledger,
// saves and clears it. Ledgers of 0.2, 3 and 15 MB (records as bench/ledger.js makes them),
// closed with and without the browser's question, answered "leave" at once.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./lib/host');
const { acceptedHost, openWindow, stored, until } = require('./lib/window');
const { loadCore } = require('./lib/core');
const { maximal } = require('../../bench/ledger');

const Core = loadCore();
const FULL = maximal();

// A ledger of about `bytes` of JSON: the benchmark's congregants and entries, the entries spread
// over the congregants taken.
function ledgerOf(bytes) {
  const n = Math.round(bytes / 125);
  const members = FULL.members.slice(0, Math.max(2, Math.round(n / 15)));
  const entries = FULL.entries
    .slice(0, n)
    .map((e, i) => ({ ...e, member: members[i % members.length].id }));
  const yz = [Core.yzRec({ id: 'y1', member: members[0].id, name: 'שרה', date: '2001-03-04' })];
  const d = { ...FULL, members, entries, yz, cur: members[0].id };
  const size = JSON.stringify(d).length;
  assert.ok(
    size > bytes * 0.8 && size < bytes * 1.25,
    `the fixture has ${size} bytes for ${bytes}`,
  );
  return d;
}

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

function draftOf(h) {
  const f = path.join(h.appData, 'draft.json');
  return fs.existsSync(f) ? JSON.parse(fs.readFileSync(f, 'utf8')) : null;
}

// The stored ledger holds doc's entries and after them the payment of 18 to its first congregant.
function want(doc) {
  return (d) =>
    d.entries.length === doc.entries.length + 1 &&
    d.entries.at(-1).amt === 18 &&
    d.entries.at(-1).member === doc.members[0].id;
}

// The next start lays what the closing window kept: the payment reaches the stored ledger after
// doc's own entries, the yahrzeits stay, and the journal goes from the draft.
async function nextStartLays(host, doc) {
  const again = await openWindow(browser, host);
  assert.equal(
    await until(() => want(doc)(stored(host)), 30000),
    true,
    'the payment is in the stored ledger',
  );
  assert.deepEqual(
    stored(host)
      .entries.slice(0, -1)
      .map((e) => e.id),
    doc.entries.map((e) => e.id),
  );
  assert.deepEqual(stored(host).yz, JSON.parse(JSON.stringify(doc.yz)), 'the yahrzeits are kept');
  assert.equal(
    await until(() => !(draftOf(host) || {}).journal, 5000),
    true,
    'the journal was cleared',
  );
  assert.deepEqual(again.errors, []);
  await again.context().close();
}

describe('closing at once after a change', () => {
  const cases = [];
  for (const mb of [0.2, 3, 15]) for (const asks of [false, true]) cases.push({ mb, asks });
  for (const c of cases) {
    it(
      `loses nothing in a ledger of ${c.mb} MB, ${c.asks ? 'leaving at the question' : 'without the question'}`,
      { timeout: 120000 },
      async () => {
        const doc = ledgerOf(c.mb * 1e6);
        const host = await acceptedHost();
        try {
          const page = await openWindow(browser, host, { doc });
          const name = doc.members[0].name;
          await page.locator('#main h2', { hasText: name }).waitFor();
          // A payment through the quick entry, closed as soon as the window has taken it.
          await page.fill('#quickAmount', '18');
          await page.press('#quickAmount', 'Enter');
          await page.locator('#toast', { hasText: '18' }).waitFor();
          page.on('dialog', (d) => d.accept());
          const closed = new Promise((r) => page.once('close', r));
          await page.close({ runBeforeUnload: c.asks });
          await closed;

          // The next start, once what the closing window sent has arrived (a busy machine may take
          // a moment to hand it on). The browser lives on meanwhile, as it does beside its other
          // windows: closing its context at once would cancel a request still on its way.
          const has = want(doc);
          assert.ok(
            await until(() => (draftOf(host) || {}).journal || has(stored(host)), 10000),
            'the closing window sent the change',
          );
          await page.context().close();
          await nextStartLays(host, doc);
        } finally {
          await host.stop();
        }
      },
    );
  }
});

// Nothing orders two drafts on their way: the draft the window sent a moment before it closed can
// reach the disk after the one that carries the journal. Here the page keeps that draft back and
// the save with it, as requests on their way, and tells the test (held); the draft is handed to
// the host once the closing one has landed, as a host that took it last would write it, and the
// save never arrives. typed: the draft kept back is the quick entry as typed, before the change,
// rather than one sent after it.
function holdBack(opts) {
  const typed = !!(opts && opts.typed);
  let kept = false;
  const send = window.fetch;
  window.fetch = function (url, init) {
    const body = init && typeof init.body === 'string' ? init.body : '';
    if (
      String(url).endsWith('/api/draft') &&
      !init.keepalive &&
      !kept &&
      typed === 'quick' in JSON.parse(body)
    ) {
      kept = typed;
      window.held('draft', body, init.headers['X-Draft']);
      return new Promise(() => {});
    }
    return send.apply(this, arguments);
  };
  const Worker = window.Worker;
  window.Worker = class extends Worker {
    postMessage(m) {
      if (m && m.url) window.held('save', '');
      else super.postMessage(m);
    }
  };
}

// A window of the ledger whose drafts and save are held back as holdBack(hold) does; held gathers
// the bodies and their draft marks.
async function heldWindow(host, opts, hold) {
  const held = { draft: [], save: [] };
  async function prepare(p) {
    await p.exposeFunction('held', (what, body, mark) => held[what].push({ body, mark }));
    await p.addInitScript(holdBack, hold);
  }
  return { held, page: await openWindow(browser, host, { ...opts, prepare }) };
}

describe('a draft still on its way when the window closes', () => {
  // Sent by its timer, the window closed later; or sent as the browser asks, and left at once.
  for (const asks of [false, true]) {
    it(
      `lands after the closing one, and the change is laid all the same (${asks ? 'sent at the question' : 'sent by its timer'})`,
      { timeout: 120000 },
      async () => {
        const doc = ledgerOf(3e6);
        const host = await acceptedHost();
        try {
          const { held, page } = await heldWindow(host, { doc });
          await page.locator('#main h2', { hasText: doc.members[0].name }).waitFor();
          await page.fill('#quickAmount', '18');
          await page.press('#quickAmount', 'Enter');
          await page.locator('#toast', { hasText: '18' }).waitFor();
          if (!asks)
            assert.equal(
              await until(() => held.draft.length > 0 && held.save.length > 0, 10000),
              true,
              'the draft and the save went',
            );
          page.on('dialog', (d) => d.accept());
          await page.close({ runBeforeUnload: asks });
          assert.ok(
            await until(
              () => held.draft.length && held.save.length && (draftOf(host) || {}).journal,
              10000,
            ),
            'the closing window sent its journal',
          );
          assert.equal(
            (await host.api('/api/draft', JSON.parse(held.draft.at(-1).body))).status,
            200,
          );
          assert.equal(want(doc)(stored(host)), false, 'the save never arrived');

          await page.context().close();
          await nextStartLays(host, doc);
        } finally {
          await host.stop();
        }
      },
    );
  }

  // Numbered, a draft sent before another of the same window is not kept over it.
  it(
    'sent before the change lands after the closing one, and the change is laid all the same',
    { timeout: 120000 },
    async () => {
      const doc = ledgerOf(3e6);
      const host = await acceptedHost();
      try {
        const { held, page } = await heldWindow(host, { doc }, { typed: true });
        await page.locator('#main h2', { hasText: doc.members[0].name }).waitFor();
        await page.fill('#quickAmount', '18');
        assert.equal(
          await until(() => held.draft.length > 0, 10000),
          true,
          'the draft as typed went',
        );
        await page.press('#quickAmount', 'Enter');
        await page.locator('#toast', { hasText: '18' }).waitFor();
        assert.equal(await until(() => held.save.length > 0, 10000), true, 'the save went');
        await page.close({ runBeforeUnload: false });
        assert.ok(
          await until(() => (draftOf(host) || {}).journal, 10000),
          'the closing window sent its journal',
        );
        const { body, mark } = held.draft[0];
        assert.equal(
          (await host.api('/api/draft', JSON.parse(body), { 'X-Draft': mark })).status,
          200,
        );
        assert.ok(draftOf(host).journal, 'the older draft was not kept over the journal');

        await page.context().close();
        await nextStartLays(host, doc);
      } finally {
        await host.stop();
      }
    },
  );

  // The window that laid a journal, closed before its save is in: its draft still on its way
  // must not clear the journal, and the closing window keeps what it laid.
  it(
    'of the window that laid the journal lands last, and the next one lays it',
    { timeout: 120000 },
    async () => {
      const doc = ledgerOf(3e6);
      const base = Core.normalize(doc);
      const paid = {
        ...base,
        entries: base.entries.concat(
          Core.entry({ member: doc.members[0].id, kind: 'pay', amt: 18, rec: base.settings.rec }),
        ),
      };
      const journal = Core.journal(Core.mark(base), paid);
      const host = await acceptedHost();
      try {
        const { held, page } = await heldWindow(host, { doc, draft: { journal } });
        assert.equal(
          await until(() => held.draft.length > 0, 10000),
          true,
          'the window sent its draft',
        );
        await page.close({ runBeforeUnload: false });
        await page.context().close();
        assert.equal(
          (await host.api('/api/draft', JSON.parse(held.draft.at(-1).body))).status,
          200,
        );
        assert.equal(want(doc)(stored(host)), false, 'the save never arrived');

        await nextStartLays(host, doc);
      } finally {
        await host.stop();
      }
    },
  );

  // A journal left in the draft after its save would come back at the next start, offered over
  // whatever was saved since.
  it('goes again without the journal once the save is in', { timeout: 60000 }, async () => {
    const doc = ledgerOf(0.2e6);
    const host = await acceptedHost();
    try {
      const page = await openWindow(browser, host, { doc });
      const drafts = [];
      page.on(
        'request',
        (r) => r.url().endsWith('/api/draft') && drafts.push(JSON.parse(r.postData())),
      );
      await page.fill('#quickAmount', '18');
      await page.press('#quickAmount', 'Enter');
      assert.equal(
        await until(() => want(doc)(stored(host)), 10000),
        true,
        'the payment is in the stored ledger',
      );
      assert.ok(
        await until(() => drafts.some((d) => d.journal)),
        'a draft went while the save was on its way',
      );
      assert.equal(
        await until(() => draftOf(host) && !draftOf(host).journal && !drafts.at(-1).journal),
        true,
        'the draft has no journal',
      );
      assert.deepEqual(page.errors, []);
      await page.context().close();
    } finally {
      await host.stop();
    }
  });
});
