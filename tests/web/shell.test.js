'use strict';
// The ledger window's shell as the treasurer meets it, in Debian's chromium against the real host:
// the page and its figures, saving and closing, settings, backup files, the first run, the layout.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');
const {
  startSession,
  endSession,
  openContext,
  openWindow,
  dataFile,
  stored,
  until,
  sleep,
  shown,
  text,
  savesQuiet,
} = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const GONE = 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.';
const NOT_BACKUP = 'הקובץ לא נראה כמו קובץ גיבוי.';
// A save that the page's clock set off has reached the test by then.
const REQUEST_MS = 200;
// Past the 400 ms a change waits for its save, where no quiet can be waited for: a save is held on
// its way, or the window is not one that counts its saves.
const SAVE_MS = 700;

let browser;
let host; // terms accepted; each test puts the ledger it needs in place

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// Every window of a test goes when the test ends, passed or failed, so that none of them saves
// over the next test's ledger.
const windows = new Set();
function newWindow() {
  return openContext(browser, { windows });
}
afterEach(async () => {
  for (const ctx of windows) await ctx.close();
  windows.clear();
  // A save that left a window just before it closed still reaches the host: let it land before
  // the next test stores its own ledger.
  await settled(dataFile(host));
});

async function settled(file, quietMs = 300, limitMs = 3000) {
  function mtime() {
    return fs.existsSync(file) ? fs.statSync(file).mtimeMs : 0;
  }
  let last = mtime();
  let quietSince = Date.now();
  for (const end = Date.now() + limitMs; Date.now() < end && Date.now() - quietSince < quietMs;) {
    await sleep(25);
    const now = mtime();
    if (now !== last) [last, quietSince] = [now, Date.now()];
  }
}

// A window on h, once it has read the stored ledger (doc, when given, is stored first).
// page.saves holds the documents it saved, in the order they left the page.
// clock: page time stands still and moves only by page.clock.runFor.
function windowOn(h, { doc, clock = false } = {}) {
  return openWindow(browser, h, { doc, clock, windows });
}

function figures(page) {
  return page.locator('#cards .card b').allTextContents();
}

// Types into a settings field as a person does: the dialog opened by its button.
async function typeSetting(page, id, value, { clear = false } = {}) {
  if (!(await shown(page, 'settingsDlg'))) await page.click('#settingsBtn');
  await page.click('#' + id);
  if (clear) await page.fill('#' + id, '');
  await page.keyboard.press('End');
  await page.keyboard.type(value);
}

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.click('#backupOpen'),
  ]);
  await chooser.setFiles(file);
}

function tmpFile(name, content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-shell-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, content);
  return file;
}

// A real ledger's worth: well over a mebibyte of congregants and entries.
function bigLedger() {
  return ledger(
    Array.from({ length: 3000 }, (_, i) => ({
      id: 'm' + i,
      name: 'מתפלל מספר ' + i,
      phone: '050-' + (1000000 + i),
      seat: 'א' + i,
    })),
    Array.from({ length: 9000 }, (_, i) => ({
      id: 'e' + i,
      member: 'm' + (i % 3000),
      date: '2029-01-0' + (1 + (i % 9)),
      amt: 18 + (i % 50),
      note: 'שבת פרשת וישב · שלישי',
    })),
  );
}

describe('the page', () => {
  it('names the running copy first and offers the header buttons in order', async () => {
    const html = await host.mainPage();
    assert.match(
      html,
      /^<!doctype html>\n<html lang="he" dir="rtl" translate="no" data-app="TavrelSorvel" data-version="1\.0\.0">/,
    );
    const page = await windowOn(host, { doc: Core.blank() });
    assert.equal(await page.title(), 'Sorvel | Tavrel');
    const names = await page
      .locator('header button')
      .evaluateAll((bs) =>
        bs.map((b) => b.id + ' ' + (b.getAttribute('aria-label') || b.textContent)),
      );
    assert.deepEqual(names, [
      // The sync's line and its list to review, empty and hidden on a computer that never connected.
      'syncLine ',
      'syncRev ',
      'addMemberBtn ➕ מתפלל',
      'importBtn 📥 ייבוא',
      'settingsBtn הגדרות',
      'backupBtn 🛟 גיבוי',
      'updateBtn 🔄 עדכון',
      'aboutBtn אודות ותנאי שימוש',
    ]);

    // The header's update button is the about dialog's visible check.
    await page.click('#updateBtn');
    assert.equal(await shown(page, 'about'), true);
    assert.equal(await shown(page, 'firstRun'), false);
    assert.equal(
      await until(() => text(page, 'updText').then((t) => t !== 'בודקים...' && t)),
      'לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.',
    );
    assert.deepEqual(page.errors, []);
  });

  it('shows the key figures, the names of the active congregants and one tab at a time', async () => {
    const doc = Core.sample();
    doc.members.push(
      Core.member({ name: 'דוד "הכהן" <בן> & בנו' }),
      Core.member({ name: 'בארכיון', arch: true }),
    );
    const t = Core.totals(Core.normalize(doc));
    const page = await windowOn(host, { doc });
    assert.deepEqual(await figures(page), [
      String(t.members),
      `${Core.money(t.owe)} (${t.n})`,
      Core.money(t.ned),
      Core.money(t.got),
    ]);
    assert.equal(t.members, 11, 'the archived one is not counted');
    assert.equal(await page.locator('#cards .owe').textContent(), Core.money(t.owe));
    function visible() {
      return page
        .locator('section[data-p]')
        .evaluateAll((ss) => ss.filter((s) => !s.hidden).map((s) => s.dataset.p));
    }
    assert.deepEqual(await visible(), ['m']);
    for (const [label, p] of [
      ['🕍 רישום נדרים', 'b'],
      ['📊 דוחות', 'r'],
      ['👥 מתפללים', 'm'],
    ]) {
      await page.locator('.tabs [role=tab]', { hasText: label }).click();
      assert.deepEqual(await visible(), [p], label);
      if (p === 'b') {
        // The sheet's names, drawn when it is first shown.
        const names = await page
          .locator('#memberNames option')
          .evaluateAll((os) => os.map((o) => o.value));
        assert.deepEqual(
          names,
          doc.members.filter((m) => !m.arch).map((m) => m.name),
        );
      }
    }
  });
});

describe('saving', () => {
  it('sends one save for ten keystrokes, 400 ms after the last', async () => {
    const page = await windowOn(host, { doc: Core.blank(), clock: true });
    for (const ch of 'אוהל ') {
      await typeSetting(page, 'settingsName', ch);
      await page.clock.runFor(300);
    }
    await page.keyboard.type('משה 1');
    await page.clock.runFor(399);
    await sleep(REQUEST_MS);
    assert.equal(
      page.saves.length,
      0,
      'nothing before 400 ms have passed since the last keystroke',
    );
    await page.clock.runFor(1);
    assert.equal(await until(() => page.saves.length), 1);
    await page.clock.runFor(5000);
    await sleep(REQUEST_MS);
    assert.equal(page.saves.length, 1);
    assert.equal(await until(() => stored(host).settings.name === 'אוהל משה 1'), true);
  });

  it('keeps one save on its way and sends the latest document once it has answered', async () => {
    const page = await windowOn(host, { doc: Core.blank() });
    const held = [];
    await page.route('**/api/data', (r) => held.push(r));
    await typeSetting(page, 'settingsName', 'א');
    assert.equal(await until(() => held.length), 1);
    for (const ch of 'בגד') {
      await page.keyboard.type(ch);
      await sleep(SAVE_MS); // each would have been a save of its own
    }
    assert.equal(held.length, 1, 'no second save while the first is held');
    await held[0].continue();
    assert.equal(
      await until(() => held.length === 2),
      true,
      'one follow-up once the first answered',
    );
    assert.equal(JSON.parse(held[1].request().postData()).settings.name, 'אבגד');
    await held[1].continue();
    await savesQuiet(page, 700);
    assert.equal(held.length, 2, 'the burst sent one more save, not one per keystroke');
    assert.equal(await until(() => stored(host).settings.name === 'אבגד'), true);
  });

  it('tells when a save fails, and the next change saves the whole document', async () => {
    const page = await windowOn(host, { doc: Core.blank() });
    await page.route('**/api/data', (r) =>
      r.fulfill({ status: 400, json: { error: 'השמירה לא הצליחה' } }),
    );
    await typeSetting(page, 'settingsName', 'א');
    assert.equal(
      await until(() => text(page, 'toastText').then((t) => t || '')),
      'השמירה לא הצליחה. נסו שוב בעוד רגע: השינוי הבא ינסה לשמור שוב.',
    );
    assert.equal(await page.locator('#toast.bad').count(), 1);
    // No answer at all reads as the frame says it.
    await page.unroute('**/api/data');
    await page.route('**/api/data', (r) => r.abort());
    await page.keyboard.type('ב');
    assert.equal(
      await until(() => text(page, 'toastText').then((t) => t === 'השמירה לא הצליחה: ' + GONE)),
      true,
    );
    await page.unroute('**/api/data');
    await page.keyboard.type('ג');
    assert.equal(await until(() => stored(host).settings.name === 'אבג'), true);
  });
});

describe('closing the window', () => {
  // How the page is closed, what is unfinished at that moment, and what must follow.
  const cases = [
    { name: 'right after a change to a ledger of over 1 MiB', doc: bigLedger(), asks: true },
    { name: 'while a save is on its way', doc: Core.blank(), hold: true, asks: true },
    { name: 'right after a change, leaving anyway', doc: Core.blank(), asks: true, leave: true },
    { name: 'right after a change, closed without asking', doc: Core.blank(), plain: true },
  ];
  for (const c of cases) {
    it(`loses nothing ${c.name}`, async () => {
      if (c.doc.members.length)
        assert.ok(JSON.stringify(c.doc).length > 1 << 20, 'the fixture is over 1 MiB');
      const page = await windowOn(host, { doc: c.doc });
      const held = [];
      if (c.hold) await page.route('**/api/data', (r) => held.push(r));
      await typeSetting(page, 'settingsName', 'נסגר');
      if (c.hold) assert.equal(await until(() => held.length), 1);

      const asked = []; // the browser's questions, each with whether the change was stored meanwhile
      function saved() {
        return stored(host).settings.name === 'נסגר';
      }
      page.on('dialog', async (d) => {
        const q = { type: d.type(), saved: null };
        asked.push(q);
        // The save left when the window was asked to close, not after the answer.
        if (c.hold) await held[0].continue();
        q.saved = await until(saved, 8000);
        await (c.leave ? d.accept() : d.dismiss());
      });
      const closed = new Promise((r) => page.once('close', r));
      await page.close({ runBeforeUnload: !c.plain });
      if (c.asks) {
        assert.equal(await until(() => asked.length && asked[0].saved !== null, 10000), true);
        assert.deepEqual(asked, [{ type: 'beforeunload', saved: true }]);
      }
      if (c.asks && !c.leave) {
        assert.equal(
          await until(() => text(page, 'toastText').then((t) => t.startsWith('✓ הכול נשמר'))),
          true,
        );
        await page.close({ runBeforeUnload: true });
        await closed;
        assert.equal(asked.length, 1, 'once all is saved the window closes without asking');
      }
      await closed;
      assert.equal(await until(saved), true);
    });
  }

  it('asks nothing when every change is saved', async () => {
    const page = await windowOn(host, { doc: Core.blank() });
    await typeSetting(page, 'settingsName', 'שמור');
    await until(() => stored(host).settings.name === 'שמור');
    await savesQuiet(page);
    let asked = false;
    page.on('dialog', (d) => ((asked = true), d.dismiss()));
    const closed = new Promise((r) => page.once('close', r));
    await page.close({ runBeforeUnload: true });
    await closed;
    assert.equal(asked, false);
  });
});

describe('start', () => {
  it('offers the sample after the first run, and accepting it fills and saves the ledger', async () => {
    const fresh = await startHost();
    try {
      const page = await windowOn(fresh);
      assert.equal(fs.existsSync(dataFile(fresh)), false);
      assert.deepEqual(await figures(page), ['0', '0 ₪ (0)', '0 ₪', '0 ₪']);
      assert.equal(await shown(page, 'firstRun'), true);
      await page.getByLabel('קראתי ואני מסכים/ה לתנאי השימוש').check();
      await page.getByRole('button', { name: 'מתחילים' }).click();
      assert.equal(await until(() => shown(page, 'askDlg')), true);
      assert.equal(await text(page, 'askTitle'), 'איך מתחילים?');
      assert.equal(
        await text(page, 'askText'),
        'אפשר להתחיל בפנקס ריק, או לראות קודם את התוכנה עם מתפללים, נדרים ותשלומים לדוגמה ולמחוק אותם אחר כך.',
      );
      // The two ways to begin, the empty ledger the main one, and nothing to cancel.
      const buttons = await page
        .locator('#askDlg .foot button:visible')
        .evaluateAll((bs) => bs.map((b) => [b.textContent, b.className]));
      assert.deepEqual(buttons, [
        ['📒 פנקס ריק', 'btn btn--gold'],
        ['🧪 עם דוגמה', 'btn'],
      ]);
      await page.getByRole('button', { name: '🧪 עם דוגמה' }).click();
      assert.equal((await figures(page))[0], '10');
      assert.equal(
        await until(() => fs.existsSync(dataFile(fresh)) && stored(fresh).members.length === 10),
        true,
      );
      assert.equal(stored(fresh).settings.name, Core.sample().settings.name);
    } finally {
      await fresh.stop();
    }
  });

  it('never offers the sample over a ledger that has records', async () => {
    const doc = Core.normalize({
      members: [{ id: 'a', name: 'ראובן' }],
      entries: [{ member: 'a', amt: 18 }],
    });
    const bytes = JSON.stringify(doc);
    const damaged = await startHost({
      before(dirs) {
        fs.mkdirSync(dirs.appData, { recursive: true });
        fs.writeFileSync(path.join(dirs.appData, 'data.json'), bytes);
        fs.writeFileSync(path.join(dirs.appData, 'prefs.json'), '{"accepted": tr');
      },
    });
    try {
      const page = await windowOn(damaged);
      assert.equal(
        await shown(page, 'firstRun'),
        true,
        'a damaged preferences file reads as not accepted',
      );
      await page.getByLabel('קראתי ואני מסכים/ה לתנאי השימוש').check();
      await page.getByRole('button', { name: 'מתחילים' }).click();
      assert.equal(await until(async () => !(await shown(page, 'about'))), true);
      await savesQuiet(page);
      assert.equal(await shown(page, 'about'), false);
      assert.equal(await shown(page, 'askDlg'), false);
      assert.equal((await figures(page))[0], '1');
      assert.deepEqual(page.saves, []);
      assert.equal(fs.readFileSync(dataFile(damaged), 'utf8'), bytes);
    } finally {
      await damaged.stop();
    }
  });

  it('writes nothing after a failed start, and offers to try again', async () => {
    const doc = Core.sample();
    await host.api('/api/data', doc);
    const bytes = fs.readFileSync(dataFile(host), 'utf8');
    const ctx = await newWindow();
    await ctx.route('**/api/state', (r) => r.abort('connectionrefused'));
    const page = await ctx.newPage();
    const saves = [];
    page.on('request', (r) => r.url().endsWith('/api/data') && saves.push(r));
    await page.goto(await host.launch());
    assert.equal(await until(() => text(page, 'toastText').then((t) => t === GONE)), true);
    assert.equal(await page.locator('#toast.bad').count(), 1);
    assert.deepEqual(await figures(page), ['0', '0 ₪ (0)', '0 ₪', '0 ₪'], 'the empty ledger stays');

    // The empty window takes no change: its controls stay inactive under a line that says why.
    assert.equal(await text(page, 'loading'), 'הפנקס לא נטען, ולכן אי אפשר לשנות בו דבר עכשיו.');
    assert.deepEqual(
      await page.evaluate(() =>
        ['settingsBtn', 'addMemberBtn', 'backupBtn']
          .map((id) => Base.$(id).inert)
          .concat(document.querySelector('main').inert),
      ),
      [true, true, true, true],
    );
    await page.locator('#settingsBtn').click({ force: true });
    assert.equal(await shown(page, 'settingsDlg'), false);
    await sleep(SAVE_MS);
    assert.equal(saves.length, 0, 'the empty window never replaces the stored ledger');
    assert.equal(fs.readFileSync(dataFile(host), 'utf8'), bytes);

    await ctx.unroute('**/api/state');
    await page.getByRole('button', { name: '🔄 לנסות שוב' }).click();
    assert.equal(await until(() => shown(page, 'loading').then((s) => !s)), true);
    assert.equal(
      await until(() => figures(page).then((f) => f[0] === '10')),
      true,
      'the stored ledger arrives',
    );
    await typeSetting(page, 'settingsName', 'X', { clear: true });
    assert.equal(
      await until(() => stored(host).settings.name === 'X' && stored(host).members.length === 10),
      true,
    );
  });
});

describe('settings', () => {
  it('stores each field as typed, cleaned to its kind', async () => {
    const page = await windowOn(host, { doc: Core.blank() });
    const cases = [
      { id: 'settingsName', type: '  אוהל   משה ', key: 'name', want: 'אוהל משה' },
      { id: 'settingsPhone', type: '02-5551234', key: 'phone', want: '02-5551234' },
      { id: 'settingsAddress', type: 'רחוב\tהרב 5', key: 'addr', want: 'רחוב הרב 5' },
      { id: 'settingsDues', type: '1,200', key: 'dues', want: 1200 },
      { id: 'settingsDues', type: 'ל״ו', key: 'dues', want: 36 },
      { id: 'settingsDues', type: '50', key: 'dues', want: 50 },
      { id: 'settingsDues', type: '', key: 'dues', want: 0 },
      {
        id: 'settingsMessage',
        type: 'שלום {שם}\n  יתרה:  {יתרה}',
        key: 'msg',
        want: 'שלום {שם}\n  יתרה:  {יתרה}',
      },
    ];
    await page.click('#settingsBtn');
    // The dialog focuses its first field a moment after it opens; typing before then could land there.
    await page.waitForFunction(() => document.activeElement.id === 'settingsName');
    for (const c of cases) {
      await page.fill('#' + c.id, c.type);
      // Eight saves in a row: a busy machine may take its time over them.
      const got = await until(() => {
        const v = stored(host).settings[c.key];
        return v === c.want && { v };
      }, 10000);
      assert.deepEqual(got, { v: c.want }, `${c.id} ${JSON.stringify(c.type)}`);
    }
    // Opened again, the fields show the document; no dues reads as an empty field.
    await page.click('#settingsDlg .foot button');
    assert.equal(await shown(page, 'settingsDlg'), false);
    await page.click('#settingsBtn');
    await page.waitForFunction(() => document.activeElement.id === 'settingsName');
    const fields = await page.evaluate(() =>
      ['settingsName', 'settingsAddress', 'settingsDues', 'settingsMessage'].map(
        (i) => Base.$(i).value,
      ),
    );
    assert.deepEqual(fields, ['אוהל משה', 'רחוב הרב 5', '', 'שלום {שם}\n  יתרה:  {יתרה}']);
    await page.fill('#settingsDues', 'ח״י');
    assert.equal(await until(() => stored(host).settings.dues === 18, 10000), true);
    // What is not a whole, readable sum is marked with the reason and never stored.
    for (const [type, why] of [
      ['12.7', 'דמי חבר בשקלים שלמים'],
      ['-3', 'דמי חבר לא יכולים להיות פחות מ-0'],
      ['50,5', /^פסיק/],
    ]) {
      await page.fill('#settingsDues', type);
      const [bad, title] = await page
        .locator('#settingsDues')
        .evaluate((f) => [f.classList.contains('bad'), f.title]);
      assert.equal(bad, true, type);
      if (typeof why === 'string') assert.equal(title, why);
      else assert.match(title, why);
    }
    await savesQuiet(page, 600);
    assert.equal(stored(host).settings.dues, 18);
    await page.keyboard.press('Escape');
    await page.click('#settingsBtn');
    assert.equal(await page.inputValue('#settingsDues'), '18');
  });
});

describe('backup files', () => {
  it('saves one to the export folder and restores it after a question that counts it', async () => {
    const doc = Core.sample();
    const page = await windowOn(host, { doc });
    await page.click('#backupBtn');
    const folders = [];
    page.on('request', (r) => r.url().endsWith('/api/folder') && folders.push(r.postData()));
    await page.click('#backupSave');
    assert.equal(
      await until(() => text(page, 'toastText').then((t) => t || '')),
      'קובץ הגיבוי נשמר בתיקייה "\u2068Documents/Sorvel\u2069".',
    );
    await page.getByRole('button', { name: '📁 לתיקייה' }).click();
    assert.deepEqual(await until(() => folders.length && folders), ['{}']);
    const file = path.join(host.home, 'Documents', 'Sorvel', 'גיבוי Sorvel.sorvel');
    const backup = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(backup, Core.normalize(doc));

    await page.keyboard.press('Escape');
    await typeSetting(page, 'settingsName', ' אחרי');
    await until(() => stored(host).settings.name.endsWith('אחרי'));
    await page.keyboard.press('Escape');
    await page.click('#backupBtn');
    await chooseFile(page, file);
    assert.equal(await until(() => shown(page, 'askDlg')), true);
    assert.equal(await text(page, 'askTitle'), 'לחזור לגיבוי?');
    const counts = `${backup.members.length} מתפללים ו-${backup.entries.length} רישומים`;
    assert.match(
      await text(page, 'askText'),
      new RegExp(
        `^בקובץ הגיבוי "גיבוי Sorvel.sorvel" מ-[0-9.]+ [0-9:]+: ${counts}\\. עכשיו בפנקס: ${counts}\\. `,
      ),
    );
    await page.getByRole('button', { name: '📥 שחזור' }).click();
    assert.equal(await until(() => shown(page, 'backupDlg').then((s) => !s)), true);
    assert.equal(await until(() => stored(host).settings.name === backup.settings.name), true);
    assert.deepEqual(stored(host), backup);
  });

  it('refuses a file that is not JSON, and asks again for the same file chosen twice', async () => {
    const page = await windowOn(host, { doc: Core.sample() });
    await page.click('#backupBtn');
    await chooseFile(page, tmpFile('notes.sorvel', 'רשימה שאינה גיבוי {'));
    assert.equal(await until(() => text(page, 'toastText').then((t) => t === NOT_BACKUP)), true);
    assert.equal(await page.locator('#toast.bad').count(), 1);
    assert.equal(await shown(page, 'askDlg'), false);

    // Any JSON is a ledger once repaired: an array is an empty one.
    const list = tmpFile('list.json', '[1, 2, 3]');
    await chooseFile(page, list);
    assert.equal(await until(() => shown(page, 'askDlg')), true);
    assert.match(
      await text(page, 'askText'),
      /^בקובץ הגיבוי "list.json" מ-[0-9.]+ [0-9:]+: 0 מתפללים ו-0 רישומים\. עכשיו בפנקס: /,
    );
    await page.locator('#askDlg .foot').getByRole('button', { name: 'ביטול' }).click();
    await chooseFile(page, list);
    assert.equal(await until(() => shown(page, 'askDlg')), true, 'the same file again asks again');
    await savesQuiet(page);
    assert.deepEqual(page.saves, [], 'nothing changed so far');
    await page.getByRole('button', { name: '📥 שחזור' }).click();
    assert.equal(await until(() => stored(host).members.length === 0), true);
    // The receipt counter never goes back: the sample's 8 stays.
    assert.deepEqual(stored(host), {
      ...Core.blank(),
      settings: { ...Core.blank().settings, rec: 8 },
    });
    assert.deepEqual(await figures(page), ['0', '0 ₪ (0)', '0 ₪', '0 ₪']);
  });
});

describe('printing', () => {
  // Through the reports tab's list of balances: print, or a PDF, after one question.
  async function printDebts(page, how) {
    await page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click();
    await page.click('#printDebts');
    await page.locator('#askDlg').getByRole('button', { name: how }).click();
  }

  it('says where the PDF went, and a failure leaves no busy overlay behind', async () => {
    const page = await windowOn(host, { doc: Core.sample() });
    let answer;
    const held = new Promise((r) => (answer = r));
    await page.route('**/api/pdf', async (r) => r.fulfill(await held));
    await printDebts(page, '📄 PDF');
    assert.equal(await until(() => shown(page, 'busy')), true);
    assert.equal(await text(page, 'busyText'), 'מכינים PDF...');
    answer({ json: { path: '/home/u/Documents/Sorvel/x.pdf' } });
    assert.equal(await until(() => shown(page, 'busy').then((b) => !b)), true);
    // The real folder by its last two names, the whole path in the tooltip.
    assert.equal(
      await text(page, 'toastText'),
      'קובץ ה-PDF נשמר בתיקייה "\u2068Documents/Sorvel\u2069".',
    );
    assert.equal(await page.getAttribute('#toastText', 'title'), '/home/u/Documents/Sorvel/x.pdf');
    assert.deepEqual(await page.locator('#toastBtns button').allTextContents(), ['📁 לתיקייה']);

    const failures = [
      { how: '📄 PDF', route: '**/api/pdf', error: 'לא הצלחנו ליצור את קובץ ה-PDF.' },
      { how: '🖨️ הדפסה', route: '**/api/print', error: 'ההדפסה לא הצליחה.' },
    ];
    for (const f of failures) {
      await page.unroute('**/api/pdf');
      await page.route(f.route, (r) => r.fulfill({ status: 400, json: { error: f.error } }));
      await printDebts(page, f.how);
      assert.equal(
        await until(() => text(page, 'toastText').then((t) => t === f.error)),
        true,
        f.how,
      );
      assert.equal(await page.locator('#toast.bad').count(), 1);
      assert.equal(await shown(page, 'busy'), false, f.how);
    }
  });
});

describe('layout', () => {
  it('narrows the header at 1450 px and the cards at 1250 px', async () => {
    const doc = Core.sample();
    doc.settings.name = ''; // a name stands in the description's place at every width
    const page = await windowOn(host, { doc });
    const cases = [
      { width: 1600, sub: true, cols: 4 },
      { width: 1451, sub: true, cols: 4 },
      { width: 1450, sub: false, cols: 4 },
      { width: 1400, sub: false, cols: 4 },
      { width: 1251, sub: false, cols: 4 },
      { width: 1250, sub: false, cols: 2 },
      { width: 1000, sub: false, cols: 2 },
    ];
    for (const c of cases) {
      await page.setViewportSize({ width: c.width, height: 900 });
      const got = await page.evaluate(() => ({
        sub: document.querySelector('.brand p:not(.shul)').checkVisibility(),
        cols: getComputedStyle(Base.$('cards')).gridTemplateColumns.split(' ').length,
        wide: document.documentElement.scrollWidth <= innerWidth,
      }));
      assert.deepEqual(got, { sub: c.sub, cols: c.cols, wide: true }, `${c.width} px`);
    }
  });
});
