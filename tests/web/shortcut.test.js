'use strict';
// The settings dialog's shortcut button against the real host: it says where the shortcuts are, and
// a program run from a temporary folder says first that it is better copied elsewhere.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BIN } = require('./lib/host');
const { hostPerTest, shown, text, until } = require('./lib/window');

const LABEL = 'יצירת קיצור דרך בשולחן העבודה';

async function press(page) {
  if (!(await shown(page, 'settingsDlg'))) await page.click('#settingsBtn');
  const before = await text(page, 'shortcutOut');
  await page.getByRole('button', { name: LABEL }).click();
  // The answer replaces what the line said before, or shows it for the first time.
  assert.ok(
    await until(
      async () =>
        (await shown(page, 'shortcutOut')) && (await text(page, 'shortcutOut')) !== before,
    ),
  );
  return {
    text: await text(page, 'shortcutOut'),
    lines: await page.locator('#shortcutOut > div').allTextContents(),
    ltr: await page.locator('#shortcutOut bdi[dir=ltr]').allTextContents(),
    bad: await page.evaluate(() => Base.$('shortcutOut').classList.contains('bad')),
  };
}

// The program where a user keeps it: the build itself, or, when the build lies in a temporary
// folder (a checkout under /tmp), one copy of it outside every such folder.
function keptProgram() {
  function under(dir) {
    return !path.relative(fs.realpathSync(dir), fs.realpathSync(BIN)).startsWith('..');
  }
  if (![os.tmpdir(), '/tmp', '/var/tmp'].some((d) => fs.existsSync(d) && under(d))) return BIN;
  const copy = path.join(os.homedir(), '.cache', 'sorvel-tests', String(process.pid), 'sorvel');
  fs.mkdirSync(path.dirname(copy), { recursive: true });
  fs.copyFileSync(BIN, copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}
const KEPT = keptProgram();

function places(h) {
  return [
    path.join(h.home, 'Desktop', 'sorvel.desktop'),
    path.join(h.dataHome, 'applications', 'sorvel.desktop'),
  ];
}

describe('shortcut from the settings', () => {
  const t = hostPerTest({ bin: () => KEPT });

  it('says where each shortcut was made, and that it is there already when pressed again', async () => {
    const page = await t.window(null);
    const first = await press(page);
    assert.equal(first.bad, false);
    assert.deepEqual(
      first.lines,
      places(t.host).map((p) => '✅ נוצר קיצור דרך: ' + p),
    );
    // Each path is set apart to read left to right, so its leading slash stays in front.
    assert.deepEqual(first.ltr, places(t.host));
    for (const p of places(t.host))
      assert.ok(
        fs
          .readFileSync(p, 'utf8')
          .split('\n')
          .includes('Exec=' + KEPT),
        p,
      );

    const second = await press(page);
    assert.deepEqual(
      second.lines,
      places(t.host).map((p) => '✅ קיצור הדרך כבר נמצא ב: ' + p),
    );
    // Closed and opened again, the dialog starts without the old answer.
    await page.click('#settingsDlg [data-close]');
    await page.click('#settingsBtn');
    assert.equal(await shown(page, 'shortcutOut'), false);
    assert.deepEqual(page.errors, []);
  });
});

describe('shortcut from a temporary folder', () => {
  // The host's folders lie in the system's temporary folder: a copy there runs as from an unpacked ZIP.
  const t = hostPerTest({
    bin(dirs) {
      const copy = path.join(dirs.root, 'Sorvel.zip', 'sorvel');
      fs.mkdirSync(path.dirname(copy));
      fs.copyFileSync(BIN, copy);
      fs.chmodSync(copy, 0o755);
      return copy;
    },
  });

  it('warns once, makes nothing, and makes the shortcuts when pressed again', async () => {
    const page = await t.window(null);
    const warning = await press(page);
    assert.equal(warning.bad, true);
    assert.match(warning.text, /תיקייה זמנית/);
    assert.match(warning.text, /לחצו שוב/);
    for (const p of places(t.host)) assert.equal(fs.existsSync(p), false, p);

    const made = await press(page);
    assert.equal(made.bad, false);
    assert.deepEqual(
      made.lines,
      places(t.host).map((p) => '✅ נוצר קיצור דרך: ' + p),
    );
    assert.deepEqual(page.errors, []);
  });
});
