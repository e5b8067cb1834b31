'use strict';
// Going back to a backup, in Debian's chromium against the real host: the dated backups are one
// click away, a restore first keeps the current ledger as a backup file and can be undone, the
// receipt counter never goes back; and a stored ledger that cannot be read opens a dialog of the
// ways back, never an empty ledger, and nothing is saved until the user chooses.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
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

let browser;
let host;
let ctx;

before(async () => {
  browser = await launchBrowser();
});
afterEach(async () => {
  await ctx?.close();
  await host?.stop();
  ctx = host = null;
});
after(() => browser?.close());

// A small ledger of an older day: receipts up to 3, the counter at 4.
function older() {
  return Core.normalize(
    ledger(
      [
        { id: 'x', name: 'יוסי ישן' },
        { id: 'y', name: 'זאב ישן' },
      ],
      [
        { id: 'e1', member: 'x', date: '2026-01-01', kind: 'neder', amt: 180 },
        { id: 'e2', member: 'y', date: '2026-01-02', kind: 'neder', amt: 36 },
        { id: 'e3', member: 'x', date: '2026-01-03', kind: 'pay', amt: 100, rec: 3 },
      ],
      { settings: { rec: 4 } },
    ),
  );
}

const MADE = new Date(2026, 0, 5, 8, 12);

// A host whose configuration folder holds the older ledger as the dated backup of 5.1.26, and
// data.json as given (bytes, or a function of the folder that puts something there).
// The older ledger's size as the list of backups shows it.
function olderSize() {
  return Math.max(1, Math.round(Buffer.byteLength(JSON.stringify(older())) / 1024)) + ' KB';
}

async function hostWith(data) {
  host = await acceptedHost({
    before(dirs) {
      fs.mkdirSync(path.join(dirs.appData, 'backups'), { recursive: true });
      const file = path.join(dirs.appData, 'backups', 'data-2026-01-05.json');
      fs.writeFileSync(file, JSON.stringify(older()));
      // Made by the first save of that day, at 8:12 in the morning.
      fs.utimesSync(file, MADE, MADE);
      if (typeof data === 'function') data(dirs.appData);
      else if (data != null) fs.writeFileSync(path.join(dirs.appData, 'data.json'), data);
    },
  });
}

async function windowOn(opts) {
  const page = await openWindow(browser, host, opts);
  ctx = page.context();
  return page;
}

// The rows of a list of dated backups once every count has come: [day, "size · counts"].
async function rows(page, list) {
  function read() {
    return page
      .locator(`#${list} .bkrow`)
      .evaluateAll((rs) =>
        rs.map((r) => [r.querySelector('b').textContent, r.querySelector('.sm').textContent]),
      );
  }
  await until(
    async () => (await read()).every((r) => !r[1].endsWith('…')) && (await read()).length,
  );
  return read();
}

function today() {
  return Core.today();
}
// The stored ledger, or null while the file is not one.
function readable() {
  try {
    return stored(host);
  } catch {
    return null;
  }
}

describe('restoring a dated backup', () => {
  it('keeps the current ledger as a backup file first, names both sides, and can be undone', async () => {
    await hostWith(null);
    const now = Core.normalize(Core.sample()); // receipts 1 to 7, the counter at 8
    const page = await windowOn({ doc: now });
    await page.click('#backupBtn');
    const mine = `${now.members.length} מתפללים ו-${now.entries.length} רישומים`;
    const list = await rows(page, 'backupList');
    assert.equal(list.length, 2, 'today, whose backup the first save made, and 5.1.26');
    assert.equal(list[0][0], '📅 ' + Core.dShow(today()));
    assert.match(list[0][1], new RegExp(` · ${mine}$`));
    assert.equal(list[1][0], '📅 5.1.26');
    assert.equal(list[1][1], `${olderSize()} · 2 מתפללים ו-3 רישומים`);

    await page
      .locator('#backupList .bkrow', { hasText: '5.1.26' })
      .getByRole('button', { name: '↩️ שחזור' })
      .click();
    assert.equal(await until(() => shown(page, 'askDlg')), true);
    assert.equal(await text(page, 'askTitle'), 'לחזור לגיבוי?');
    assert.equal(
      await text(page, 'askText'),
      `בגיבוי היומי מ-5.1.26 בשעה 08:12: 2 מתפללים ו-3 רישומים. עכשיו בפנקס: ${mine}. מה שיש עכשיו יוחלף, ולפני כן יישמר כקובץ גיבוי.`,
    );
    await page.getByRole('button', { name: '📥 שחזור' }).click();

    // The ledger of 5.1.26, with the larger receipt counter of the two.
    const want = { ...older(), settings: { ...older().settings, rec: 8 } };
    assert.equal(await until(() => stored(host).members.length === 2), true);
    assert.deepEqual(stored(host), want);
    const exports = path.join(host.home, 'Documents', 'Sorvel');
    const kept = fs.readdirSync(exports).filter((n) => n.startsWith('גיבוי Sorvel לפני שחזור '));
    assert.equal(kept.length, 1);
    assert.match(
      kept[0],
      new RegExp(`^גיבוי Sorvel לפני שחזור ${today()} \\d\\d-\\d\\d-\\d\\d\\.sorvel$`),
    );
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(exports, kept[0]), 'utf8')), now);
    assert.deepEqual(host.calls('xdg-open'), [], 'the copy made on the way shows no folder');
    assert.equal(
      await toast(page),
      `✓ שוחזר הגיבוי היומי מ-5.1.26 בשעה 08:12: 2 מתפללים ו-3 רישומים. מה שהיה קודם נשמר בקובץ "\u2068${kept[0]}\u2069".`,
    );
    assert.equal(await shown(page, 'backupDlg'), false);

    await page.getByRole('button', { name: '↩️ ביטול השחזור' }).click();
    assert.equal(await until(() => stored(host).members.length === now.members.length), true);
    assert.deepEqual(stored(host), now);
    assert.equal(await toast(page), `✓ השחזור בוטל: הפנקס חזר להיות כמו שהיה לפניו (${mine}).`);
    assert.deepEqual(page.errors, []);
  });

  it('gives the restored ledger its own counter when that is the larger', async () => {
    await hostWith(null);
    const page = await windowOn({ doc: Core.blank() });
    await page.click('#backupBtn');
    await rows(page, 'backupList');
    await page
      .locator('#backupList .bkrow', { hasText: '5.1.26' })
      .getByRole('button', { name: '↩️ שחזור' })
      .click();
    await page.getByRole('button', { name: '📥 שחזור' }).click();
    assert.equal(await until(() => stored(host).members.length === 2), true);
    assert.equal(stored(host).settings.rec, 4);
  });
});

describe('a stored ledger that cannot be read', () => {
  const cut = '{"members":[{"id":"a","name":"אבי כהן"},{"id":"b","na';
  const cases = [
    {
      name: 'cut off',
      data: cut,
      why: 'הקובץ של הפנקס פגום: הוא לא נראה כמו פנקס שלם (ייתכן שנקטע באמצע).',
    },
    {
      name: 'not JSON at all',
      data: 'שלום',
      why: 'הקובץ של הפנקס פגום: הוא לא נראה כמו פנקס שלם (ייתכן שנקטע באמצע).',
    },
    {
      name: 'that cannot be opened',
      data: (dir) => fs.mkdirSync(path.join(dir, 'data.json', 'x'), { recursive: true }),
      why: 'אי אפשר לפתוח את הקובץ של הפנקס (ייתכן שאין הרשאה לקרוא אותו).',
    },
  ];
  for (const c of cases) {
    it(`${c.name}: a dialog of the ways back, and nothing saved before a choice`, async () => {
      await hostWith(c.data);
      const page = await windowOn({});
      assert.equal(await until(() => shown(page, 'lostDlg')), true);
      assert.equal(await text(page, 'lostWhy'), c.why);
      assert.deepEqual(await rows(page, 'lostList'), [
        ['📅 5.1.26', `${olderSize()} · 2 מתפללים ו-3 רישומים`],
      ]);
      assert.equal(
        await text(page, 'keepText'),
        'לא הצלחנו לקרוא את הפנקס השמור. עד שתבחרו מה לעשות, לא נשמר כלום.',
      );
      assert.equal(
        await page.evaluate(() => document.querySelector('main').inert),
        true,
        'no change can be made',
      );
      // Closed, it stays one click away.
      await page.keyboard.press('Escape');
      await page.click('#keepBtn');
      assert.equal(await until(() => shown(page, 'lostDlg')), true);
      await savesQuiet(page, 600);
      assert.deepEqual(page.saves, []);
      if (typeof c.data === 'string') assert.equal(fs.readFileSync(dataFile(host), 'utf8'), c.data);
    });
  }

  it('goes back to a dated backup, and the unread file is kept aside', async () => {
    await hostWith(cut);
    const page = await windowOn({});
    await rows(page, 'lostList');
    await page.locator('#lostList .bkrow').getByRole('button', { name: '↩️ שחזור' }).click();
    assert.equal(await until(() => shown(page, 'askDlg')), true);
    assert.equal(
      await text(page, 'askText'),
      'בגיבוי היומי מ-5.1.26 בשעה 08:12: 2 מתפללים ו-3 רישומים. הוא יבוא במקום הפנקס שלא נקרא, והקובץ שלא נקרא יישמר בצד.',
    );
    await page.getByRole('button', { name: '📥 שחזור' }).click();
    assert.equal(await until(() => readable()?.members.length === 2), true);
    assert.deepEqual(stored(host), older());
    const aside = fs.readdirSync(host.appData).filter((n) => n.startsWith('data.damaged-'));
    assert.equal(aside.length, 1);
    assert.equal(fs.readFileSync(path.join(host.appData, aside[0]), 'utf8'), cut);
    assert.equal(await shown(page, 'lostDlg'), false);
    assert.equal(await shown(page, 'keepBar'), false);
    assert.deepEqual(await page.locator('#list .ci b').allTextContents(), ['זאב ישן', 'יוסי ישן']);
  });

  it('starts a new ledger only as the last choice, after asking', async () => {
    await hostWith('שלום');
    const page = await windowOn({});
    assert.equal(await until(() => shown(page, 'lostDlg')), true);
    await page.click('#lostNew');
    assert.equal(await until(() => shown(page, 'askDlg')), true);
    assert.equal(await text(page, 'askTitle'), 'להתחיל פנקס חדש וריק?');
    await page.locator('#askDlg .foot').getByRole('button', { name: 'ביטול' }).click();
    await savesQuiet(page);
    assert.deepEqual(page.saves, [], 'cancelled: nothing saved');
    await page.click('#lostNew');
    await page.getByRole('button', { name: '🆕 פנקס חדש' }).click();
    assert.deepEqual(await until(readable), Core.blank());
    assert.equal(
      fs.readdirSync(host.appData).filter((n) => n.startsWith('data.damaged-')).length,
      1,
    );
  });

  it('reads a ledger with a byte-order mark in front as the ledger it is', async () => {
    const doc = older();
    await hostWith('\ufeff' + JSON.stringify(doc));
    const page = await windowOn({});
    assert.deepEqual(await page.locator('#list .ci b').allTextContents(), ['זאב ישן', 'יוסי ישן']);
    assert.equal(await shown(page, 'lostDlg'), false);
    assert.equal(await shown(page, 'keepBar'), false);
  });
});
