'use strict';
// Two computers in the window: connecting in the settings, joining a folder's ledger after seeing
// it, the header's line, a receipt from this computer's own series, the list to review taking
// the other value, and a record's history. Each computer has a folder of its own; the test copies
// the files between them as a sync service does, so a partition is simply not copying.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { acceptedHost, openWindow, stored, until, sleep } = require('./lib/window');
const { launchBrowser } = require('./lib/host');
const { ledger } = require('./lib/core');

// The sync service: every file of either folder copied to the other where it is missing.
function carry(x, y) {
  for (const [from, to] of [
    [x, y],
    [y, x],
  ]) {
    for (const f of fs.readdirSync(from, { recursive: true })) {
      const src = path.join(from, f);
      const dst = path.join(to, f);
      if (fs.statSync(src).isDirectory()) fs.mkdirSync(dst, { recursive: true });
      else if (!fs.existsSync(dst) && !f.endsWith('.tmp')) fs.copyFileSync(src, dst);
    }
  }
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

async function connectInWindow(page, folder, name) {
  await page.click('#settingsBtn');
  await page.click('#settingsSync');
  await page.fill('#syncName', name);
  await page.fill('#syncFolder', folder);
  await page.click('#syncGo');
}

describe('two computers in the window', { timeout: 120000 }, () => {
  let browser;
  const hosts = [];
  const dirs = [];
  before(async () => (browser = await launchBrowser()));
  after(() => browser?.close());
  afterEach(async () => {
    for (const h of hosts.splice(0)) await h.stop();
    for (const d of dirs.splice(0)) fs.rmSync(d, { recursive: true, force: true });
  });
  async function host() {
    const h = await acceptedHost();
    hosts.push(h);
    return h;
  }
  function folder() {
    const d = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-win-sync-'));
    dirs.push(d);
    return d;
  }

  it('joins after seeing the ledger, gives receipts of its own series, and takes the other value of a clash', async () => {
    const [fa, fb] = [folder(), folder()];
    const a = await host();
    const b = await host();
    const doc = ledger([{ id: 'm1', name: 'אברהם כהן', phone: '050-0000001' }], [], {
      settings: { name: 'אוהל משה' },
    });
    assert.equal((await a.api('/api/data', doc)).status, 200);
    assert.equal((await a.api('/api/sync', { folder: fa, name: 'המחשב בבית הכנסת' })).status, 200);
    carry(fa, fb);

    // The second computer joins from its window: it is shown the folder's ledger first.
    const page = await openWindow(browser, b, { doc: ledger([{ id: 'x', name: 'רק כאן' }]) });
    await connectInWindow(page, fb, 'בבית');
    await page.locator('#askDlg:not([hidden])').waitFor();
    const asked = await page.textContent('#askText');
    assert.match(asked, /אוהל משה/);
    assert.match(asked, /1 מתפללים, 0 רישומים/);
    await page.click('#askYes');
    await page.locator('#list .ci', { hasText: 'אברהם כהן' }).waitFor();
    assert.ok(!(await page.locator('#list .ci', { hasText: 'רק כאן' }).count()));
    await page.click('#syncDlg [data-close="syncDlg"].btn');
    await page.click('#settingsDlg .foot [data-close="settingsDlg"]');
    // The header names the other computer.
    await until(() => page.locator('#syncLine').isVisible());
    carry(fa, fb);
    assert.ok(
      await until(async () => /המחשב בבית הכנסת/.test(await page.textContent('#syncLine')), 8000),
    );
    assert.match(await page.textContent('#syncLine'), /מסונכרן/);

    // A payment here takes a number of this computer's series.
    await openCard(page, 'אברהם כהן');
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '50');
    await page.press('#quickAmount', 'Enter');
    assert.ok(await until(() => stored(b).entries.some((e) => e.kind === 'pay')));
    assert.equal(stored(b).entries.find((e) => e.kind === 'pay').rec, 1000001);
    await page.locator('#main', { hasText: 'אישור ב-1' }).waitFor();

    // Apart: the same phone on both computers, the first computer's later.
    await page.fill('#detailPhone', '052-1111111');
    await page.press('#detailPhone', 'Tab');
    assert.ok(await until(() => stored(b).members[0].phone === '052-1111111'));
    await sleep(50);
    const st = (await a.api('/api/state')).json;
    st.data.members[0].phone = '054-2222222';
    assert.equal((await a.api('/api/data', st.data, { 'X-Rev': st.rev })).status, 200);
    await sleep(1500); // both have written their change files
    carry(fa, fb);

    // The window reads the folded ledger and lists the clash.
    const listed = await until(
      async () => (await b.api('/api/sync')).json.review.length > 0,
      10000,
    );
    assert.ok(
      listed,
      `no clash: ${(await a.api('/api/sync')).text} ${(await b.api('/api/sync')).text} ${fs.readdirSync(fb, { recursive: true })}`,
    );
    await page.locator('#syncRev:not([hidden])').waitFor({ timeout: 10000 });
    assert.equal(await page.textContent('#syncRev'), '📋 לבדיקה (1)');
    assert.ok(
      await until(async () => (await page.inputValue('#detailPhone')) === '054-2222222', 8000),
    );
    await page.click('#syncRev');
    const item = page.locator('#revList .revitem');
    await item.waitFor();
    assert.match(await item.textContent(), /אברהם כהן · טלפון/);
    assert.match(await item.textContent(), /054-2222222.*המחשב בבית הכנסת/);
    await item.locator('button', { hasText: 'לקחת את הערך הזה' }).click();
    assert.ok(await until(() => stored(b).members[0].phone === '052-1111111'));
    assert.ok(
      await until(async () => (await page.inputValue('#detailPhone')) === '052-1111111', 8000),
    );
    assert.ok(await until(() => page.locator('#syncRev').isHidden()));
    await page.click('#revDlg .foot [data-close="revDlg"]');

    // The card's history: what, when, which computer.
    await page.click('#detailHistory');
    await page.locator('#histList .histrow').first().waitFor();
    const rows = await page.locator('#histList .histrow').allTextContents();
    assert.ok(
      rows.some((r) => /טלפון: 052-1111111.*בבית/.test(r)),
      rows.join('\n'),
    );
    assert.ok(
      rows.some((r) => /טלפון: 054-2222222.*המחשב בבית הכנסת/.test(r)),
      rows.join('\n'),
    );
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('connects the first computer from the settings and says so in the header', async () => {
    const fa = folder();
    const a = await host();
    const page = await openWindow(browser, a, { doc: ledger([{ id: 'm1', name: 'אברהם כהן' }]) });
    assert.ok(await page.locator('#syncLine').isHidden());
    await connectInWindow(page, fa, 'המחשב בבית הכנסת');
    await page.locator('#syncOff:not([hidden])').waitFor();
    assert.match(await page.textContent('#syncState'), /מספרי האישורים מהמחשב הזה: 1, 2/);
    assert.match(await page.textContent('#syncLine'), /מסונכרן/);
    assert.ok(fs.readdirSync(fa, { recursive: true }).some((f) => /snapshot-/.test(f)));
    await page.context().close();
  });

  it('keeps a record deleted on one computer and changed on the other deleted, lists it, and brings it back', async () => {
    const [fa, fb] = [folder(), folder()];
    const a = await host();
    const b = await host();
    const doc = ledger([
      { id: 'm1', name: 'אברהם כהן' },
      { id: 'm2', name: 'יצחק לוי', phone: '050-1' },
    ]);
    assert.equal((await a.api('/api/data', doc)).status, 200);
    assert.equal((await a.api('/api/sync', { folder: fa, name: 'א' })).status, 200);
    carry(fa, fb);
    assert.equal((await b.api('/api/sync', { folder: fb, name: 'ב', join: true })).status, 200);
    carry(fa, fb);
    async function edit(h, change) {
      const st = (await h.api('/api/state')).json;
      change(st.data);
      assert.equal((await h.api('/api/data', st.data, { 'X-Rev': st.rev })).status, 200);
    }
    await sleep(1500); // each has met the other
    await edit(a, (d) => (d.members = d.members.filter((m) => m.id !== 'm2')));
    await edit(b, (d) => (d.members.find((m) => m.id === 'm2').phone = '052-9'));
    await sleep(1500);
    carry(fa, fb);
    function gone(d) {
      return !d.members.some((m) => m.id === 'm2');
    }
    async function listed(h) {
      return (await h.api('/api/sync')).json.review.find(
        (i) => i.kind === 'deleted' && i.id === 'm2',
      );
    }
    assert.ok(
      await until(
        async () => gone(stored(a)) && gone(stored(b)) && (await listed(a)) && (await listed(b)),
        8000,
      ),
    );
    const item = await listed(b);
    const r = await b.api('/api/syncreview', { key: item.key, take: 1 });
    assert.equal(r.status, 200, r.text);
    await sleep(1500);
    carry(fa, fb);
    function back(d) {
      return d.members.find((m) => m.id === 'm2');
    }
    assert.ok(
      await until(() => back(stored(a)) && back(stored(b)), 8000),
      'the record did not come back on both',
    );
    assert.equal(back(stored(a)).phone, '052-9');
    assert.equal(back(stored(a)).name, 'יצחק לוי');
  });

  it('keeps a donation receipt the other computer changed or deleted, and lists the change as not taken', async () => {
    const [fa, fb] = [folder(), folder()];
    const a = await host();
    const b = await host();
    const receipt = {
      id: 'r1',
      member: 'm1',
      date: '2030-01-05',
      kind: 'pay',
      amt: 180,
      method: 'cash',
      don: true,
      drec: 1,
      rep: '',
      repNo: '',
    };
    const doc = ledger([{ id: 'm1', name: 'אברהם כהן' }], [receipt], {
      settings: { name: 'אוהל משה', drec: 2 },
    });
    assert.equal((await a.api('/api/data', doc)).status, 200);
    assert.equal((await a.api('/api/sync', { folder: fa, name: 'המחשב בבית הכנסת' })).status, 200);
    carry(fa, fb);
    assert.equal((await b.api('/api/sync', { folder: fb, name: 'בבית', join: true })).status, 200);
    carry(fa, fb);
    await sleep(1500); // each has met the other
    // Another version of the program, or a hand in the file: the amount changed on the second
    // computer, then the receipt deleted there.
    async function edit(h, change) {
      const st = (await h.api('/api/state')).json;
      change(st.data);
      assert.equal((await h.api('/api/data', st.data, { 'X-Rev': st.rev })).status, 200);
    }
    await edit(b, (d) => (d.entries.find((e) => e.id === 'r1').amt = 18));
    await edit(b, (d) => (d.entries = d.entries.filter((e) => e.id !== 'r1')));
    function kept(d) {
      const e = d.entries.find((x) => x.id === 'r1');
      return e && e.amt === 180 && e.drec === 1;
    }
    assert.ok(await until(() => kept(stored(b)), 8000), 'the second computer changed the receipt');
    await sleep(1500);
    carry(fa, fb);
    async function listed(h) {
      return (await h.api('/api/sync')).json.review.find((i) => i.id === 'r1');
    }
    assert.ok(await until(async () => await listed(a), 8000), 'the change is not listed');
    assert.ok(kept(stored(a)), 'the first computer took the change');

    const page = await openWindow(browser, a);
    await page.locator('#syncRev:not([hidden])').waitFor({ timeout: 10000 });
    await page.click('#syncRev');
    const item = page.locator('#revList .revitem');
    await item.waitFor();
    const text = await item.textContent();
    assert.match(text, /קבלה מס\u05F3 1/);
    assert.match(text, /קבלה על תרומה לא משנים ולא מוחקים/);
    assert.match(text, /לא נלקח: סכום 18.*בבית/);
    assert.match(text, /לא נלקח: נמחקה/);
    // Nothing of it can be taken.
    assert.equal(await item.locator('button', { hasText: 'לקחת' }).count(), 0);
    assert.equal(await item.locator('button', { hasText: 'להחזיר' }).count(), 0);
    await page.screenshot({ path: path.join(os.tmpdir(), 'sorvel-sync-receipt.png') });
    await item.locator('button', { hasText: 'הבנתי' }).click();
    assert.ok(await until(() => page.locator('#syncRev').isHidden(), 8000));
    await sleep(1500);
    carry(fa, fb);
    assert.ok(
      await until(async () => !(await listed(b)), 8000),
      'answered on one computer, the item stays on the other',
    );
    assert.ok(kept(stored(a)) && kept(stored(b)));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
