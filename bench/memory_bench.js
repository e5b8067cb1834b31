// Memory of the whole program with the largest ledger the limits allow (bench/ledger.js, less the
// 100 entries left free for those it records): the real
// host and the real window in Chromium, summed as proportional set size (PSS, from
// /proc/PID/smaps_rollup) over the host and every browser process of the run, at rest after the
// window has read the ledger and at the peak of its first saves (entries recorded one after another
// in a card, the first of which makes the whole text), and the pages written by those processes,
// which do not move with what else runs on the machine. Beside it, in the same run, an empty
// window of its own browser and host. The ledger's cost is what it adds to that empty window's PSS
// (PSS moves by tens of MiB with the other browsers on the machine, and both runs share that).
// Goals: the ledger adds at most 120 MiB at rest and 350 MiB at the peak of the first saves.
// The window is started with the host's own command line, headless, and driven over the DevTools
// protocol by evaluating in the page alone.
//
// Run by hand after a build: node bench/memory_bench.js (SORVEL_BIN names another binary)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startHost, sleep, BIN } = require(path.join(__dirname, '../tests/web/lib/host'));
const { ws } = require('playwright-core/lib/utilsBundle');
const { maximal, ROOM, ENTRY_LIMIT, MEMBER_LIMIT } = require(path.join(__dirname, 'ledger.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));

// At rest: what loading and saving left behind is collected in the page's own time.
const REST_MS = 30000;
const SAMPLE_MS = 25;
const RECORDS = 5;
const GOAL_REST = 120;
const GOAL_PEAK = 350;
const CHROMIUM = process.env.SORVEL_CHROMIUM || '/usr/bin/chromium';

// Whether any process still runs with the profile folder on its command line.
function helpers(profile) {
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) return true;
    } catch {}
  }
  return false;
}

// Every process below this one (the host, the browser and its helpers) but this one's own kind:
// the host's stand-ins for the programs it starts are scripts of this Node.
function descendants() {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [];
  for (const pid of parent.keys()) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p !== process.pid) continue;
      try {
        if (fs.readlinkSync(`/proc/${pid}/exe`) !== process.execPath) out.push(pid);
      } catch {}
      break;
    }
  }
  return out;
}

// What a process is: the host, the browser, or the --type of a browser helper.
function kind(pid, hostPid) {
  if (pid === hostPid) return 'host';
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const t = /--type=([a-z-]+)/.exec(cmd);
    return t ? t[1] : 'browser';
  } catch {
    return 'gone';
  }
}

// PSS, and the pages the process alone has written: PSS divides a shared page among every process
// of the machine that maps it, so it drops while other browsers run (a page of the browser's own
// file even stops being private); the written pages do not.
function rollup(pid) {
  try {
    const t = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (key) => Number((new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(t) || [0, 0])[1]);
    return { pss: kb('Pss'), own: kb('Private_Dirty') };
  } catch {
    return { pss: 0, own: 0 };
  }
}

// The run's PSS and written pages in MiB, in all and by kind of process.
function measure(hostPid) {
  const by = {};
  let all = 0;
  let own = 0;
  for (const pid of descendants()) {
    const r = rollup(pid);
    const name = kind(pid, hostPid);
    const k = by[name] || (by[name] = { pss: 0, own: 0 });
    k.pss += r.pss / 1024;
    k.own += r.own / 1024;
    all += r.pss / 1024;
    own += r.own / 1024;
  }
  return { all, own, by };
}

// Samples the run until stop() is called; resolves with the sample of the largest sum, with what
// also(), when given, says right after that sample was taken.
function watchPeak(hostPid, also) {
  let peak = { all: 0, own: 0, by: {} };
  let on = true;
  const done = (async () => {
    while (on) {
      const m = measure(hostPid);
      if (m.all > peak.all) {
        peak = m;
        if (also) peak.also = await also();
      }
      await sleep(SAMPLE_MS);
    }
    return peak;
  })();
  return () => {
    on = false;
    return done;
  };
}

// The window as the host starts it (its own command line, as the stand-in recorded it), shown
// headless and driven over the DevTools protocol by evaluating in the page alone: a browser under
// an automation library also keeps what the page sends, the 40 MB saves included.
async function openWindow(host) {
  const args = host.calls('browser')[0].map((a) => (a.startsWith('--app=') ? '--app=' + '' : a));
  const launch = await host.launch();
  const argv = args.map((a) => (a === '--app=' ? '--app=' + launch : a));
  const profile = argv.find((a) => a.startsWith('--user-data-dir=')).slice('--user-data-dir='.length);
  const child = spawn(CHROMIUM, [...argv, '--headless=new', '--remote-debugging-port=0'], { stdio: 'ignore' });
  let port = 0;
  for (const until = Date.now() + 20000; !port; await sleep(50)) {
    if (Date.now() > until) throw new Error('the browser did not start');
    try {
      port = Number(fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0]);
    } catch {}
  }
  let target;
  for (const until = Date.now() + 20000; !target; await sleep(50)) {
    if (Date.now() > until) throw new Error('the window did not open');
    const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    target = list.find((t) => t.type === 'page' && t.url.startsWith(host.url));
  }
  const socket = new ws(target.webSocketDebuggerUrl, { perMessageDeflate: false, maxPayload: 1 << 30 });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let id = 0;
  const waiting = new Map();
  const events = [];
  socket.on('message', (m) => {
    const msg = JSON.parse(m);
    if (waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    } else if (msg.method) {
      events.push(msg);
    }
  });
  // A command of the protocol (to a session the window attached, when named); its result.
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve) => {
      waiting.set(++id, (msg) => resolve(msg.result));
      socket.send(JSON.stringify({ id, method, params, sessionId }));
    });
  // The value of a JavaScript expression in the page.
  const evaluate = async (expression) =>
    (await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }))?.result?.value;
  const close = async () => {
    socket.close();
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    // Its helpers go a moment later, and write into the profile until then.
    for (const until = Date.now() + 5000; Date.now() < until && helpers(profile); await sleep(50));
  };
  // The JavaScript heaps in use, in MiB, of the page and of its worker (the save's), attached
  // without waiting for it; JavaScript alone runs in them, and ArrayBuffers, blobs and the
  // browser's own memory lie outside.
  let attached = false;
  const heaps = async () => {
    if (!attached) {
      await send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true });
      attached = true;
    }
    // The worker of the moment: a ledger left alone gets a new one.
    const worker = events.filter((e) => e.method === 'Target.attachedToTarget' && e.params.targetInfo.type === 'worker').at(-1);
    const used = (r) => (r ? r.usedSize / 1048576 : NaN);
    return {
      page: used(await send('Runtime.getHeapUsage')),
      worker: worker ? used(await send('Runtime.getHeapUsage', {}, worker.params.sessionId)) : NaN,
    };
  };
  return { evaluate, send, events, heaps, close };
}

const counted = (n) => (n === 1 ? 'מתפלל אחד' : n.toLocaleString('he-IL') + ' מתפללים');

async function until(fn, what, ms = 120000) {
  for (const end = Date.now() + ms; !(await fn()); await sleep(20)) if (Date.now() > end) throw new Error('waited in vain for ' + what);
}

async function run(doc) {
  const host = await startHost();
  let win;
  try {
    await host.api('/api/accept', {});
    if (doc) {
      const r = await host.api('/api/data', doc);
      if (r.status !== 200) throw new Error('the ledger was not stored: ' + r.text);
    }
    await until(() => host.calls('browser').length > 0, 'the host to open its window');
    const hostPid = descendants().find((pid) => fs.readlinkSync(`/proc/${pid}/exe`) === fs.realpathSync(BIN));
    const stopLoad = watchPeak(hostPid);
    win = await openWindow(host);
    const n = doc ? doc.members.filter((m) => !m.arch).length : 0;
    const want = JSON.stringify(counted(n));
    await until(() => win.evaluate(`document.getElementById('memberCount')?.textContent === ${want}`), 'the list');
    const load = await stopLoad();
    await sleep(REST_MS);
    const rest = measure(hostPid);
    rest.also = await win.heaps();
    if (!doc) return { rest, load };

    // The first save after opening a card makes the whole text; each recorded entry saves again.
    const file = path.join(host.appData, 'data.json');
    const stamp = () => fs.statSync(file).mtimeMs;
    const saved = async (before) => until(() => stamp() !== before, 'a save');
    const stopSaves = watchPeak(hostPid, win.heaps);
    // Opening a card no longer saves by itself: the first recorded entry makes the whole text.
    await win.evaluate(`document.querySelector('#list [data-i="0"]').click()`);
    await until(() => win.evaluate(`!!document.getElementById('quickAmount')?.offsetParent`), 'the card');
    let before;
    for (let i = 0; i <= RECORDS; i++) {
      before = stamp();
      await win.evaluate(`document.getElementById('quickAmount').value = '18'; document.getElementById('quickAdd').requestSubmit()`);
      await saved(before);
    }
    const peak = await stopSaves();
    await sleep(REST_MS);
    const after = measure(hostPid);
    after.also = await win.heaps();
    return { rest, load, peak, after };
  } finally {
    await win?.close();
    await host.stop();
  }
}

// A figure, its written pages, and both over the empty window of the same run; below, both by
// kind of process, and the JavaScript heaps of the window at that moment.
function row(label, m, base) {
  const parts = Object.entries(m.by)
    .sort((a, b) => b[1].pss - a[1].pss)
    .map(([k, v]) => `${k} ${v.pss.toFixed(0)}/${v.own.toFixed(0)}`)
    .join(', ');
  const js = m.also ? `; JS heaps in use: page ${m.also.page.toFixed(0)}, worker ${m.also.worker.toFixed(0)}` : '';
  const f = (n) => n.toFixed(0).padStart(7);
  const over = base ? f(m.all - base.all) + f(m.own - base.own) : ''.padEnd(14);
  console.log(`${label.padEnd(48)}${f(m.all)}${f(m.own)}${over}`);
  console.log(`${''.padEnd(50)}(PSS/written: ${parts}${js})`);
}

async function main() {
  const empty = await run(null);
  const big = await run(maximal(ENTRY_LIMIT - ROOM, MEMBER_LIMIT));
  console.log('whole program: host and every browser process, MiB'.padEnd(48) + '    PSS written  over the empty one');
  row('empty window at rest (baseline)', empty.rest);
  row('largest ledger: peak while the window reads it', big.load, empty.rest);
  row(`largest ledger at rest (${REST_MS / 1000} s after it was read)`, big.rest, empty.rest);
  row(`largest ledger: peak of the first ${RECORDS + 1} saves`, big.peak, empty.rest);
  row('largest ledger at rest after them', big.after, empty.rest);
  const adds = (what, m, goal) =>
    verdict(`the largest ledger's memory over the empty window, ${what}`, m.all - empty.rest.all, 'MiB', empty.rest.all,
      'PSS of the empty window at rest, same run', { most: goal });
  adds(`at rest (${REST_MS / 1000} s after it was read)`, big.rest, GOAL_REST);
  adds(`at the peak of the first ${RECORDS + 1} saves`, big.peak, GOAL_PEAK);
  adds('at rest after those saves', big.after, GOAL_REST);
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { startHost, openWindow, measure, descendants, helpers };
