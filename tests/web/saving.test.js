'use strict';
// Saving as the window does it, in Debian's chromium against the real host: a worker sends each
// save, made of the parts of the text that changed and the parts it kept, and the close path
// never sends a second save beside one on its way.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, sleep, savedAfter, savesQuiet } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

// Past the 400 ms a change waits for its save. With a save held on its way, no quiet can be waited for.
const SAVE_MS = 700;

const Core = loadCore();

const t = hostPerTest(undefined, { bodies: true }); // a host of each test's own

describe('each save', () => {
  // 2,500 entries, more than two runs of the saved text, alternating between two congregants.
  function long() {
    const entries = [];
    for (let i = 0; i < 2500; i++)
      entries.push({
        id: 'e' + i,
        member: i % 2 ? 'b' : 'a',
        date: Core.addDays('2024-01-01', i % 400),
        amt: 1 + (i % 90),
      });
    return ledger(
      [
        { id: 'a', name: 'אבי כהן' },
        { id: 'b', name: 'בני לוי' },
      ],
      entries,
    );
  }

  // Every save's body as it left the page, as text.
  function watch(page) {
    page.bodies = [];
    page.on(
      'request',
      (r) => new URL(r.url()).pathname === '/api/data' && page.bodies.push(r.postData()),
    );
  }

  // The last body once a save after the first `from` shows the change (`shows`) and the saves have
  // gone quiet. It must be the document's own JSON text, which the parts would not give if the
  // worker's were out of step with the page's.
  async function lastSave(page, from, shows) {
    function seen() {
      return page.bodies.slice(from).some((b) => shows(JSON.parse(b)));
    }
    assert.ok(await until(seen, 15000), 'a save with the change went out');
    await savesQuiet(page);
    const body = page.bodies.at(-1);
    const doc = JSON.parse(body);
    assert.equal(body, JSON.stringify(doc));
    return doc;
  }

  // The text left to make goes in slices of a few milliseconds; a clock that moves on 10 ms at
  // each look ends every slice after its first run, so that each save and the text made ahead are
  // made over many slices that interleave.
  function slow(page) {
    return page.addInitScript(() => {
      let now = 0;
      performance.now = () => (now += 10);
    });
  }
  for (const c of [
    { how: 'as the page makes it' },
    { how: 'made one run at a time', prepare: slow },
  ]) {
    it(`carries the whole document through records, corrections and deletions in a long ledger, ${c.how}`, async () => {
      const doc = long();
      const page = await t.window(doc, { prepare: c.prepare });
      watch(page);
      await page.locator('#list .ci', { hasText: 'אבי כהן' }).click();
      await page.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();

      let n = page.bodies.length;
      await page.fill('#quickAmount', '18');
      await page.press('#quickAmount', 'Enter');
      let saved = await lastSave(page, n, (d) => d.entries.length > doc.entries.length);
      assert.deepEqual(saved.entries.slice(0, -1), doc.entries);
      assert.deepEqual([saved.entries.at(-1).member, saved.entries.at(-1).amt], ['a', 18]);

      // Corrected in the editor: the new entry, now a payment of 20.
      n = page.bodies.length;
      await page.locator('#main tbody tr').first().locator('[data-t]').click();
      await page.selectOption('#entryKind', 'pay');
      await page.fill('#entryAmount', '20');
      await page.click('#entrySave');
      saved = await lastSave(page, n, (d) => d.entries.at(-1).kind === 'pay');
      assert.deepEqual(saved.entries.slice(0, -1), doc.entries);
      assert.deepEqual([saved.entries.at(-1).kind, saved.entries.at(-1).amt], ['pay', 20]);

      // Deleting the other congregant takes half the entries, from every run.
      await page.locator('#list .ci', { hasText: 'בני לוי' }).click();
      await page.locator('#main h2', { hasText: 'בני לוי' }).waitFor();
      n = page.bodies.length;
      await page.click('#detailDelete');
      await page.click('#askYes');
      saved = await lastSave(page, n, (d) => d.members.length === 1);
      assert.deepEqual(
        saved.members.map((m) => m.id),
        ['a'],
      );
      assert.deepEqual(
        saved.entries.map((e) => e.id),
        [...doc.entries.filter((e) => e.member === 'a').map((e) => e.id), saved.entries.at(-1).id],
      );
      assert.equal(saved.entries.at(-1).amt, 20);
      assert.deepEqual(stored(t.host), saved);
      assert.deepEqual(page.errors, []);
    });
  }
});

describe('a ledger left alone', () => {
  // The text kept for the saves goes with its worker; the next save makes it again, whole.
  it('lets go of the text kept for its saves, and the next save carries the whole document', async () => {
    const doc = Core.blank();
    doc.members.push(Core.member({ id: 'a', name: 'אבי כהן' }));
    for (let i = 0; i < 2500; i++)
      doc.entries.push(Core.entry({ id: 'e' + i, member: 'a', amt: 1 + (i % 90) }));
    async function prepare(p) {
      await p.clock.install();
      await p.addInitScript(() => {
        const Worker = window.Worker;
        window.workers = 0;
        window.Worker = class extends Worker {
          constructor(...a) {
            super(...a);
            window.workers++;
          }
        };
      });
    }
    const page = await t.window(doc, { prepare });
    await page.locator('#list .ci', { hasText: 'אבי כהן' }).click();
    await page.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();
    let n = page.saves.length;
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
    assert.equal((await savedAfter(page, n)).entries.length, doc.entries.length + 1);
    assert.equal(await page.evaluate(() => window.workers), 1);

    await page.clock.fastForward(25000);
    assert.equal(
      await until(() => page.evaluate(() => window.workers === 2)),
      true,
      'a new worker, which keeps nothing',
    );
    n = page.saves.length;
    await page.fill('#quickAmount', '7');
    await page.press('#quickAmount', 'Enter');
    const saved = await savedAfter(page, n);
    assert.deepEqual(saved.entries.slice(0, -2), doc.entries);
    assert.deepEqual(
      saved.entries.slice(-2).map((e) => e.amt),
      [18, 7],
    );
    assert.deepEqual(stored(t.host), saved);
    assert.deepEqual(page.errors, []);
  });
});

describe('closing', () => {
  it('sends no second save beside one on its way when the page is hidden, and the newer follows it', async () => {
    const page = await t.window(Core.blank());
    const held = [];
    await page.route('**/api/data', (r) => held.push(r));
    await page.click('#settingsBtn');
    await page.fill('#settingsName', 'א');
    assert.ok(await until(() => held.length === 1), 'the first save is on its way');
    await page.fill('#settingsName', 'אב');
    await page.evaluate(() =>
      dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })),
    );
    await sleep(SAVE_MS);
    assert.equal(held.length, 1, 'nothing beside the save on its way');

    await held[0].continue();
    assert.ok(
      await until(() => held.length === 2),
      'the newer document once the first has answered',
    );
    assert.equal(JSON.parse(held[1].request().postData()).settings.name, 'אב');
    await held[1].continue();
    assert.ok(await until(() => stored(t.host).settings.name === 'אב'));
    assert.deepEqual(page.errors, []);
  });
});
