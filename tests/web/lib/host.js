'use strict';
// Helpers for the page tests: the real host binary in a sandbox of its own, a stand-in for the
// maker's site, and Debian's chromium driven by playwright-core.
//
//   const { startHost, startSite, launchBrowser } = require('./lib/host');
//   const site = await startSite({ '/apps/dorvantesk/version.json': { version: '1.2.0' } });
//   const host = await startHost({ site: site.url });
//   const page = await (await launchBrowser()).newPage();
//   await page.goto(await host.launch());
//   ...
//   await host.stop(); await site.close();
//
// The host gets a temporary HOME with its own XDG data, cache and config folders, a free port
// (SORVEL_PORT), and stand-ins for the programs it would start: the browser (SORVEL_BROWSER),
// xdg-open, zenity, kdialog and gio. A stand-in records its arguments and exits, so no window opens
// and no link leaves the machine; `host.calls(name)` lists what each was asked to do.
// SORVEL_SITE points at the test's own site server, or at a closed loopback port, so no test
// ever reaches outside the machine.
//
// lib/window.js builds the main window's helpers on these: a browser and a host for a test file,
// a window that has read the stored ledger, and the waits and reads the page tests share.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const BIN = process.env.SORVEL_BIN || path.resolve(__dirname, '../../../build/sorvel');
const START_LIMIT_MS = 10000;
const STOP_LIMIT_MS = 3000;

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// One script for every stand-in: it appends {prog, args} to the log and exits at once.
function writeStandIn(dir, name, log) {
  const file = path.join(dir, name);
  const code = `#!${process.execPath}
require('fs').appendFileSync(${JSON.stringify(log)}, JSON.stringify({ prog: ${JSON.stringify(name)}, args: process.argv.slice(2) }) + '\\n');
`;
  fs.writeFileSync(file, code, { mode: 0o755 });
  return file;
}

// Starts build/sorvel (or SORVEL_BIN) and waits until "/" answers.
// opts.site:    SORVEL_SITE; by default a loopback port where nothing listens (feeds fail fast)
// opts.browser: a real browser to use instead of the recording stand-in (PDF tests)
// opts.env:     further environment variables
// opts.bin:     function(dirs) giving the program file to start instead, once the folders exist
// opts.port:    the port to serve on (SORVEL_PORT), a free one by default
// opts.keepAlive: false to let the host's idle watcher end it; by default the helper pings
//               "/alive" every 5 s, as an open window would, so a slow test never loses its host
// opts.before:  function(dirs) run after the folders exist and before the host starts,
//               for instance to put a prefs.json or data.json in place
// opts.root:    the folders of an earlier host (its root), as it left them: the program started
//               again on the same computer; this host removes them when it stops
// Resolves with { url, port, token, root, home, dataHome, cacheHome, configHome, appData,
//                 calls(prog), api(path, body, more header fields), launch(), session(), mainPage(),
//                 output(), exited, stop() }. A page opens the window with page.goto(await host.launch()).
async function startHost(opts = {}) {
  if (!fs.existsSync(BIN))
    throw new Error(`no host binary at ${BIN}: build it first (or set SORVEL_BIN)`);
  const root = opts.root || fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-web-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    dataHome: path.join(root, 'data'),
    cacheHome: path.join(root, 'cache'),
    configHome: path.join(root, 'config'),
    bin: path.join(root, 'bin'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
  dirs.appData = path.join(dirs.dataHome, 'TavrelSorvel');
  const log = path.join(root, 'calls.jsonl');
  fs.writeFileSync(log, '');
  const browser = writeStandIn(dirs.bin, 'browser', log);
  for (const prog of ['xdg-open', 'zenity', 'kdialog', 'gio']) writeStandIn(dirs.bin, prog, log);
  if (opts.before) await opts.before(dirs);

  const port = opts.port || (await freePort());
  const site = opts.site || `http://127.0.0.1:${await freePort()}`;
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.dataHome,
    XDG_CACHE_HOME: dirs.cacheHome,
    XDG_CONFIG_HOME: dirs.configHome,
    PATH: dirs.bin + path.delimiter + (process.env.PATH || '/usr/bin:/bin'),
    SORVEL_PORT: String(port),
    SORVEL_BROWSER: opts.browser || browser,
    SORVEL_SITE: site,
    ...opts.env,
  };
  const runningFile = path.join(dirs.appData, 'running.json');
  // Folders taken over from an earlier host still name its token until this one writes its own.
  let stale = '';
  try {
    stale = JSON.parse(fs.readFileSync(runningFile, 'utf8')).token;
  } catch {}
  const bin = opts.bin ? await opts.bin(dirs) : BIN;
  const child = spawn(bin, [], { env, cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  let out = '';
  child.stdout.on('data', (b) => (out += b));
  child.stderr.on('data', (b) => (out += b));
  const exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => resolve({ code, signal })),
  );
  exited.then(() => running.delete(child));
  let gone = false;
  exited.then(() => (gone = true));

  // Serving once "/alive" answers and the host has written down where it serves; the token comes
  // from that file, as it does for a second start of the user's.
  const url = `http://127.0.0.1:${port}/`;
  let token = '';
  for (const until = Date.now() + START_LIMIT_MS; !token;) {
    if (gone) throw new Error(`the host ended at start:\n${out}`);
    if (Date.now() > until) {
      child.kill('SIGKILL');
      throw new Error(`the host did not answer on ${url} within ${START_LIMIT_MS} ms:\n${out}`);
    }
    try {
      const r = await fetch(url + 'alive');
      const rec = JSON.parse(fs.readFileSync(runningFile, 'utf8'));
      if (r.status === 204 && rec.addr === `127.0.0.1:${port}` && rec.token !== stale)
        token = rec.token;
    } catch {}
    if (!token) await sleep(30);
  }
  const ping =
    opts.keepAlive === false ? null : setInterval(() => fetch(url + 'alive').catch(() => {}), 5000);
  if (ping) ping.unref();
  exited.then(() => clearInterval(ping));
  // A window's address with a new launch code, as the host opens its own windows.
  async function launch() {
    const r = await fetch(url + 'api/launch', {
      method: 'POST',
      headers: { 'X-Token': token },
      body: '{}',
    });
    return `${url}?launch=${(await r.json()).code}`;
  }
  // The window's session cookie ("name=value"), traded for a launch code.
  let cookie = '';
  async function session() {
    if (!cookie) {
      const r = await fetch(await launch(), { redirect: 'manual' });
      cookie = (r.headers.get('set-cookie') || '').split(';')[0];
    }
    return cookie;
  }

  return {
    ...dirs,
    url,
    port,
    token,
    site,
    exited,
    launch,
    session,
    // Gives a browser context the window's session, as the kit window shares the main window's.
    async admit(context) {
      const [name, value] = (await session()).split('=');
      await context.addCookies([{ name, value, url, httpOnly: true, sameSite: 'Strict' }]);
    },
    // The main page as the window gets it.
    async mainPage() {
      return (await fetch(url, { headers: { Cookie: await session() } })).text();
    },
    output: () => out,
    // What the stand-ins were started with, oldest first: lists of arguments.
    calls(prog) {
      // Only whole records: the last piece is the one still being written, or empty.
      return fs
        .readFileSync(log, 'utf8')
        .split('\n')
        .slice(0, -1)
        .map((l) => JSON.parse(l))
        .filter((c) => c.prog === prog)
        .map((c) => c.args);
    },
    // An API call as a page makes it; resolves with { status, text, json } (json null when not JSON).
    async api(p, body, more) {
      const r = await fetch(new URL(p, url), {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'X-Token': token, 'Content-Type': 'application/json', ...more },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await r.text();
      let json = null;
      try {
        json = JSON.parse(text);
      } catch {}
      return { status: r.status, text, json };
    },
    // Kills the host as a crash would, and leaves its folders as they are.
    async kill() {
      if (!gone) {
        child.kill('SIGKILL');
        await exited;
      }
    },
    // Ends the host (TERM, then KILL) and removes its folders.
    async stop() {
      if (!gone) {
        child.kill('SIGTERM');
        const t = sleep(STOP_LIMIT_MS).then(() => 'late');
        if ((await Promise.race([exited, t])) === 'late') {
          child.kill('SIGKILL');
          await exited;
        }
      }
      // A browser of the test's may still be letting go of its files in there.
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// A stand-in for the maker's site on a loopback port. routes maps a path to a JSON value to
// answer with status 200, to { status, body } (body a text) for anything else, or to a
// function of the request giving either, or a promise of either (to hold an answer back).
// Paths it does not know get 404. site.set(path, answer) changes or adds a route,
// site.hits(path) counts requests to it.
// The feeds live at site.version and site.ads ("/apps/dorvantesk/version.json", ".../ads.json").
async function startSite(routes = {}) {
  const table = new Map(Object.entries(routes));
  const hits = new Map();
  const srv = http.createServer(async (req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    hits.set(p, (hits.get(p) || 0) + 1);
    let a = table.get(p);
    if (typeof a === 'function') a = await a(req);
    if (a === undefined) {
      res.writeHead(404).end('not found');
    } else if (a && typeof a === 'object' && 'status' in a) {
      res.writeHead(a.status, { 'Content-Type': 'application/json' }).end(a.body || '');
    } else {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(a));
    }
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${srv.address().port}`,
    version: '/apps/dorvantesk/version.json',
    ads: '/apps/dorvantesk/ads.json',
    set: (p, a) => table.set(p, a),
    hits: (p) => hits.get(p) || 0,
    close: () => {
      srv.closeAllConnections();
      return new Promise((r) => srv.close(r));
    },
  };
}

// Debian's chromium (or SORVEL_CHROMIUM) through playwright-core; never a downloaded browser.
function launchBrowser(opts = {}) {
  const { chromium } = require('playwright-core');
  const executablePath = process.env.SORVEL_CHROMIUM || findChromium();
  return chromium.launch({ executablePath, ...opts });
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter).concat('/usr/bin')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (dir && fs.existsSync(p)) return p;
    }
  }
  return '/usr/bin/chromium';
}

// The real browser for the host's PDFs behind a wrapper; any other run of it (a window) is only
// recorded as started, so no window opens.
function pdfBrowser(dir) {
  const file = path.join(dir, 'pdf-browser');
  const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
  fs.writeFileSync(
    file,
    `#!/bin/sh\ncase "$*" in *--headless=new*) exec ${chromium} --disable-background-networking --disable-component-update "$@";; esac\nexit 0\n`,
    { mode: 0o755 },
  );
  return file;
}

module.exports = { startHost, startSite, launchBrowser, freePort, sleep, pdfBrowser, BIN };
