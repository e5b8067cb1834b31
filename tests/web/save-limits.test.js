'use strict';
// What a save cannot do, said once and in words that tell what to do, in Debian's chromium against
// the real host: a full disk (a folder that takes no writes: the host tests), a ledger past the size the host
// takes (a change that would make one is taken back; past 80 % the window warns); and a text cut
// at its limit never keeps half an emoji.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('./lib/host');
const {
  acceptedHost,
  openWindow,
  dataFile,
  stored,
  until,
  shown,
  text,
  toast,
  savesQuiet,
} = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const LIMIT = 41943040;
const FULL =
  'השמירה לא הצליחה: אין מספיק מקום פנוי בדיסק. פנו מקום (למשל מחקו קבצים שאינם נחוצים) ונסו שוב.';

let browser;
let host;
let ctx;
let mounts = []; // the test's own mount points, newest last

before(async () => {
  browser = await launchBrowser();
});
afterEach(async () => {
  await ctx?.close();
  // Detached at once, though the host still holds files there.
  for (const m of mounts.reverse()) execFileSync('umount', ['-l', m]);
  mounts = [];
  await host?.stop();
  ctx = host = null;
});
after(() => browser?.close());

async function windowOn(opts) {
  const page = await openWindow(browser, host, opts);
  ctx = page.context();
  return page;
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

async function record(page, amount, note) {
  await page.selectOption('#quickKind', 'neder');
  await page.fill('#quickAmount', String(amount));
  await page.fill('#quickNote', note || '');
  await page.press('#quickAmount', 'Enter');
}

function small() {
  return Core.normalize(ledger([{ id: 'a', name: 'אבי כהן' }]));
}

describe('a save the disk refuses', () => {
  it('names the cause once, and the next change saves the whole ledger', async (t) => {
    let folder = '';
    try {
      host = await acceptedHost({
        before(dirs) {
          fs.mkdirSync(dirs.appData, { recursive: true });
          execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', dirs.appData], {
            stdio: 'ignore',
          });
          mounts.push(dirs.appData);
          folder = dirs.appData;
        },
      });
    } catch (e) {
      if (!folder) return t.skip('a small file system of its own needs mount (root)');
      throw e;
    }
    const page = await windowOn({ doc: small() });
    await openCard(page, 'אבי כהן');

    // Disk full.
    const filler = path.join(folder, 'filler');
    try {
      fs.writeFileSync(filler, Buffer.alloc(2 << 20));
    } catch {} // as much as fits
    await record(page, 18);
    assert.equal(await until(() => toast(page).then((m) => m === FULL && m), 6000), FULL);
    assert.equal(await page.locator('#toast.bad').count(), 1);
    assert.equal(stored(host).entries.length, 0);

    fs.rmSync(filler);
    await record(page, 36);
    assert.equal(await until(() => stored(host).entries.length === 2), true, 'both changes landed');

    await record(page, 72);
    assert.equal(await until(() => stored(host).entries.length === 3), true);
  });
});

describe('a ledger near the size the host takes', () => {
  // A ledger whose text is `room` bytes short of the limit: a thousand congregants with long
  // pledges, and one more congregant whose note makes up the rest.
  function nearLimit(room) {
    const d = Core.blank();
    const others = [];
    for (let i = 0; i < 1000; i++)
      others.push(Core.member({ id: 'm' + (1000 + i), name: 'מתפלל ' + i }));
    const note = 'א'.repeat(160);
    function one(i) {
      return Core.entry({
        id: 'e' + (100000 + i),
        member: 'm' + (1000 + (i % 1000)),
        date: '2025-01-01',
        kind: 'neder',
        amt: 1,
        note,
      });
    }
    function bytes(x) {
      return Buffer.byteLength(JSON.stringify(Core.normalize(x)));
    }
    d.members = [Core.member({ id: 'a', name: 'אבי כהן' }), ...others];
    d.cur = 'a';
    const per = Buffer.byteLength(JSON.stringify(one(0))) + 1;
    const n = Math.floor((LIMIT - room - bytes(d) - 500) / per);
    for (let i = 0; i < n; i++) d.entries.push(one(i));
    const fill = LIMIT - room - bytes(d);
    assert.ok(fill > 0 && fill <= 1000, `the note makes up ${fill} bytes`);
    d.members[0] = Core.member({ id: 'a', name: 'אבי כהן', note: 'x'.repeat(fill) });
    const doc = Core.normalize(d);
    assert.equal(bytes(doc), LIMIT - room);
    return doc;
  }

  it('warns past 80 %, takes back a change that would not fit, and saves one that does', async () => {
    host = await acceptedHost();
    const doc = nearLimit(300);
    const n = doc.entries.length;
    const page = await windowOn({ doc });
    assert.match(
      await until(() => toast(page), 20000),
      /^הפנקס גדול: 40 MB מתוך 40 MB שאפשר לשמור\. כשיתמלא, לא יהיה אפשר להוסיף בו\. כדי לפנות מקום, סוגרים שנה ישנה לקובץ ארכיון/,
    );
    // Its card is open from the start: opening it again would send the whole ledger once more.
    await page.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();
    const before = fs.statSync(dataFile(host)).mtimeMs;

    await record(page, 5, 'ב'.repeat(150)); // some 420 bytes more
    assert.equal(await until(() => shown(page, 'askDlg'), 30000), true);
    assert.equal(await text(page, 'askTitle'), 'השינוי לא נשמר: הפנקס מלא');
    assert.match(
      await text(page, 'askText'),
      /^עם השינוי האחרון הפנקס היה מגיע ל-40 MB, יותר מ-40 MB שאפשר לשמור, ולכן הוא בוטל\. כדי לפנות מקום/,
    );
    await page.locator('#askDlg .foot').getByRole('button', { name: 'הבנתי' }).click();
    assert.equal(await page.locator('#main tbody tr').count(), 0, 'the card shows no such pledge');
    await savesQuiet(page, 800);
    assert.equal(fs.statSync(dataFile(host)).mtimeMs, before, 'nothing was sent');

    await record(page, 5); // some 120 bytes: it fits
    assert.equal(await until(() => fs.statSync(dataFile(host)).mtimeMs !== before, 30000), true);
    const saved = stored(host);
    assert.equal(saved.entries.length, n + 1);
    assert.deepEqual(
      [saved.entries.at(-1).member, saved.entries.at(-1).amt, saved.entries.at(-1).note],
      ['a', 5, ''],
    );
    assert.deepEqual(page.errors, []);
  });
});

describe('texts cut at their limit', () => {
  it('never keep half an emoji', async () => {
    host = await acceptedHost();
    const page = await windowOn({ doc: small() });
    await page.click('#addMemberBtn');
    // Typed past the field's own limit by a script, as a paste can.
    await page.evaluate((v) => (Base.$('newMemberName').value = v), 'א'.repeat(59) + '😀');
    await page.click('#newMemberAdd');
    assert.equal(await until(() => stored(host).members.length === 2), true);
    assert.equal(stored(host).members[1].name, 'א'.repeat(59));
  });
});
