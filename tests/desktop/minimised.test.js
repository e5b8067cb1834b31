'use strict';
// The real window on a desktop: the host starts Chromium itself, with its own window arguments,
// on an X server (Xvfb) with a window manager (openbox), and the window is minimised with xdotool.
// Chromium stalls the timers of a hidden page; a browser that Playwright launches does not (it
// turns that off), so this test starts the browser as the program does. The only argument added
// is a debugging port, which the test uses only once the minimised time is over. (With the five
// seconds' ping alone, the host ended 365 s after the window was minimised, once Chromium had
// begun to wake a hidden page's timers once a minute.)
//
// It takes about eleven and a half minutes, ten of them minimised (SORVEL_MINIMISED_MS shortens a
// local run), so the test command runs it beside the other suites.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, freePort, sleep } = require('../web/lib/host');

const MINIMISED_MS = Number(process.env.SORVEL_MINIMISED_MS) || 10 * 60 * 1000;
const CHROMIUM = process.env.SORVEL_CHROMIUM || '/usr/bin/chromium';
// Long enough for the window to read the stored ledger. Nothing tells when it has: attaching to
// the page to ask would make it count as shown.
const LOADED_MS = 3000;

const children = new Set();
process.on('exit', () => children.forEach((c) => c.kill('SIGKILL')));
function started(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

// Xvfb on a display it picks itself, with openbox managing its windows.
async function desktop() {
  const x = started(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  }));
  const display = await new Promise((resolve, reject) => {
    let got = '';
    x.stdio[3].on('data', (b) => {
      got += b;
      if (got.includes('\n')) resolve(':' + got.trim());
    });
    x.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const wm = started(spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
  return {
    display,
    stop() {
      wm.kill();
      x.kill();
    },
  };
}

function run(prog, display, args) {
  try {
    return execFileSync(prog, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

async function until(check, ms, every = 200) {
  for (const end = Date.now() + ms; ; ) {
    const v = await check();
    if (v || Date.now() > end) return v;
    await sleep(every);
  }
}

it('a minimised window keeps its host for ten minutes; closed, the host ends about 45 s later', { timeout: MINIMISED_MS + 6 * 60 * 1000 }, async () => {
  const desk = await desktop();
  const cdp = await freePort();
  // The browser the host starts: Chromium with the host's arguments and a debugging port.
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-desk-'));
  const wrapper = path.join(tmp, 'chromium');
  const pidFile = path.join(tmp, 'pid');
  fs.writeFileSync(wrapper, `#!/bin/sh\necho $$ > ${pidFile}\nexec ${CHROMIUM} --remote-debugging-port=${cdp} "$@"\n`, { mode: 0o755 });
  let host;
  let cdpBrowser;
  try {
    host = await startHost({
      keepAlive: false,
      browser: wrapper,
      env: { DISPLAY: desk.display },
      before: (dirs) => {
        fs.mkdirSync(dirs.appData, { recursive: true });
        fs.writeFileSync(path.join(dirs.appData, 'prefs.json'), '{"accepted":true}');
      },
    });
    let ended = null;
    host.exited.then(() => (ended = Date.now()));

    const win = await until(() => run('xdotool', desk.display, ['search', '--onlyvisible', '--name', 'Tavrel']).split('\n')[0], 30000);
    assert.ok(win, 'the program opened its window');
    // The page has read the stored ledger by then.
    await sleep(LOADED_MS);
    // On a busy machine the window manager may not have taken the window on yet when it is first
    // asked: it is asked again until it says the window is hidden.
    const hidden = () => /_NET_WM_STATE_HIDDEN/.test(run('xprop', desk.display, ['-id', win, '_NET_WM_STATE']));
    await until(() => {
      run('xdotool', desk.display, ['windowminimize', '--sync', win]);
      return hidden();
    }, 10000, 500);
    assert.ok(hidden(), 'the window is minimised');

    const from = Date.now();
    const left = await until(() => ended, MINIMISED_MS, 1000);
    assert.equal(left, null, `the host ended ${Math.round((ended - from) / 1000)} s after the window was minimised`);

    // The window shows nothing amiss and still saves. (Attaching to the page makes it count as
    // shown, so only now.)
    const { chromium } = require('playwright-core');
    cdpBrowser = await chromium.connectOverCDP(`http://127.0.0.1:${cdp}`);
    const page = cdpBrowser.contexts()[0].pages().find((p) => p.url() === host.url);
    assert.ok(page, 'the window is there');
    assert.equal(await page.evaluate(() => Base.$('goneDlg').hidden), true, 'the window does not say the program is gone');
    run('xdotool', desk.display, ['windowactivate', '--sync', win]);
    await page.evaluate(() => {
      Base.$('settingsBtn').click();
      const el = Base.$('settingsName');
      el.value = 'אחרי עשר דקות';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const data = path.join(host.appData, 'data.json');
    const saved = () => fs.existsSync(data) && JSON.parse(fs.readFileSync(data, 'utf8')).settings.name === 'אחרי עשר דקות';
    assert.ok(await until(saved, 10000), 'the change after the minimised time was saved');

    // Closed as the user closes it; the host ends 45 to 50 s later, give or take the watcher's
    // period. The last window closing ends the browser too.
    page.on('dialog', (d) => d.accept());
    await page.close({ runBeforeUnload: true });
    await cdpBrowser.close().catch(() => {});
    cdpBrowser = null;
    assert.ok(await until(() => !run('xdotool', desk.display, ['search', '--name', 'Tavrel']), 15000), 'the window closed');
    const closed = Date.now();
    assert.ok(await until(() => ended, 80000, 250), 'the host ended after its window closed');
    const after = (ended - closed) / 1000;
    assert.ok(after >= 40 && after <= 60, `the host ended ${after} s after the window closed`);
  } finally {
    await cdpBrowser?.close().catch(() => {});
    await host?.stop();
    // The browser the host started, should the window still be open after a failure.
    try {
      process.kill(Number(fs.readFileSync(pidFile, 'utf8')), 'SIGKILL');
    } catch {}
    desk.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
