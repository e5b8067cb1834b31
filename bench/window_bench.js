// The window as a treasurer meets it, at 1k, 10k, 30k, 100k and 300k entries (bench/ledger.js's
// ledger of that many): the real host and the real window, started with the host's own command
// line (its --app address swapped for a blank page, so that the navigation can be watched from its
// start), headless, in software rendering, driven over the DevTools protocol.
// - Start: the navigation to the window's address until the window is usable: the list and the key
//   figures drawn and a task posted then answered (what a keystroke would wait for); beside it, in
//   the same browser, the first frame of the same markup with no script. Also the longest
//   main-thread task on the way (the browser reports tasks of 50 ms and more).
// - Redraw: a correction saved in the entry editor by a real click, from the click to the next
//   frame shown (the browser's own measure of an input until the frame after it is presented),
//   the click's own task included; and the click that opens the editor over the card, to the
//   frame that shows it. The same for the other changes a treasurer makes most: an entry deleted
//   in the editor, a pledge recorded in the card's quick entry and the batch sheet recorded.
// Goals: usable within 150 ms at 10k entries and 500 ms at 300k, no task over 100 ms on the way;
// every redraw after a change within 50 ms at 300k.
//
// Run by hand after a build: node bench/window_bench.js [--profile] [entries…] (SORVEL_BIN names
// another binary; --profile also prints where the main thread spent the last start and the last
// change of each kind: the functions of most time of their own, from the browser's sampling profiler, and
// the long tasks of that start)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { chromium } = require('playwright-core');
const { startHost, sleep } = require(path.join(__dirname, '../tests/web/lib/host'));
const { maximal } = require(path.join(__dirname, 'ledger.js'));
const { verdict, median } = require(path.join(__dirname, 'verdict.js'));
const { helpers } = require(path.join(__dirname, 'memory_bench.js'));

const SIZES = [1000, 10000, 30000, 100000, 300000];
const STARTS = 5;
const CORRECTIONS = 7;
const QUICK = 7;
const SHEETS = 7;
const SHEET_ROWS = 2;
// Each deletion makes room for one of the entries the quick entry and the sheet record after it:
// the largest ledger is at the limit, and the same size is timed throughout.
const DELETIONS = QUICK + SHEETS * SHEET_ROWS;
const CHROMIUM = process.env.SORVEL_CHROMIUM || '/usr/bin/chromium';
const GOAL_START = { 10000: 150, 300000: 500 };
const GOAL_TASK = 100;
const GOAL_REDRAW = 50;

const PROFILE = process.argv.includes('--profile');

// The functions of most time of their own in a profile of the sampling profiler, in ms.
function printProfile(profile, what = 'the last start') {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const name = (f.functionName || '(anonymous)') + (f.url ? ' ' + f.url.replace(/^.*\//, '') + ':' + (f.lineNumber + 1) : '');
    self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i + 1] || 0) / 1000);
  }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(`  main thread during ${what}, ms of its own:`);
  for (const [name, ms] of top) console.log(`    ${ms.toFixed(0).padStart(6)}  ${name}`);
}

const counted = (n) => (n === 1 ? 'מתפלל אחד' : n.toLocaleString('he-IL') + ' מתפללים');

// Run in the page before its own scripts: marks the moment it is usable, and keeps the long tasks
// and the browser's timing of inputs until their next frame.
function watch(want) {
  const w = (window.__bench = { usable: 0, tasks: [], events: [] });
  new PerformanceObserver((l) => w.tasks.push(...l.getEntries().map((e) => ({ at: e.startTime, ms: e.duration })))).observe({
    type: 'longtask',
    buffered: true,
  });
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) {
      w.events.push({ name: e.name, id: e.target && e.target.id, ms: e.duration, task: e.processingEnd - e.processingStart, at: e.startTime });
    }
  }).observe({ type: 'event', durationThreshold: 16, buffered: true });
  const drawn = () => {
    const cnt = document.getElementById('memberCount');
    const cards = document.getElementById('cards');
    return cnt && cnt.textContent === want && cards && cards.children.length > 0;
  };
  const check = () => {
    if (w.usable || !drawn()) return;
    w.usable = -1;
    const ch = new MessageChannel();
    ch.port1.onmessage = () => (w.usable = performance.now());
    ch.port2.postMessage(0);
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, characterData: true });
}

// The browser as the host starts it, its window first on a blank page.
async function openBrowser(host) {
  const args = host.calls('browser')[0].map((a) => (a.startsWith('--app=') ? '--app=about:blank' : a));
  const child = spawn(CHROMIUM, [...args, '--headless=new', '--disable-gpu', '--remote-debugging-port=0'], { stdio: 'ignore' });
  const profile = args.find((a) => a.startsWith('--user-data-dir=')).slice('--user-data-dir='.length);
  let port = 0;
  for (const until = Date.now() + 20000; !port; await sleep(50)) {
    if (Date.now() > until) throw new Error('the browser did not start');
    try {
      port = Number(fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0]);
    } catch {}
  }
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  let page;
  for (const until = Date.now() + 20000; !page; await sleep(50)) {
    if (Date.now() > until) throw new Error('the window did not open');
    page = browser.contexts()[0]?.pages()[0];
  }
  return {
    page,
    async close() {
      await browser.close().catch(() => {});
      child.kill('SIGKILL');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      // Its helpers go a moment later, and write into the profile until then.
      for (const until = Date.now() + 5000; Date.now() < until && helpers(profile); await sleep(50));
    },
  };
}

async function size(entries, dir) {
  const doc = maximal(entries);
  const want = counted(doc.members.filter((m) => !m.arch).length);
  const host = await startHost();
  let win;
  try {
    await host.api('/api/accept', {});
    const r = await host.api('/api/data', doc);
    if (r.status !== 200) throw new Error('the ledger was not stored: ' + r.text);
    for (const until = Date.now() + 20000; !host.calls('browser').length; await sleep(20)) {
      if (Date.now() > until) throw new Error('the host opened no window');
    }
    win = await openBrowser(host);
    const { page } = win;
    await page.addInitScript(watch, want);

    // The same markup with no script, from a file: its first frame.
    const bare = path.join(dir, `bare-${entries}.html`);
    fs.writeFileSync(bare, (await host.mainPage()).replace(/<script\b[\s\S]*?<\/script>/gi, ''));
    const starts = [];
    const firsts = [];
    let longest = 0;
    for (let i = 0; i < STARTS; i++) {
      await page.goto('file://' + bare);
      firsts.push(await page.evaluate(() => new Promise((res) => {
        const p = () => performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0];
        const t = () => (p() ? res(p().startTime) : setTimeout(t, 10));
        t();
      })));
      const profiler = PROFILE && i === STARTS - 1 ? await page.context().newCDPSession(page) : null;
      if (profiler) {
        await profiler.send('Profiler.enable');
        await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
        await profiler.send('Profiler.start');
      }
      await page.goto(await host.launch());
      await page.waitForFunction(() => window.__bench.usable > 0, null, { timeout: 120000, polling: 20 });
      if (profiler) printProfile((await profiler.send('Profiler.stop')).profile);
      const w = await page.evaluate(() => window.__bench);
      starts.push(w.usable);
      if (profiler) {
        const long = w.tasks.filter((t) => t.at < w.usable).map((t) => `${t.ms.toFixed(0)} ms at ${t.at.toFixed(0)}`);
        console.log(`  the tasks of 50 ms and more of the last start, usable at ${w.usable.toFixed(0)} ms: ${long.join(', ') || 'none'}`);
      }
      for (const t of w.tasks) if (t.at < w.usable) longest = Math.max(longest, t.ms);
    }

    // Corrections in the card of the first congregant by name.
    await page.locator('#list [data-i="0"]').click();
    await page.waitForSelector('#main tbody tr [data-t]');
    const redraws = [];
    const tasks = [];
    const opens = [];
    // The browser reports an input once its next frame was presented; under 16 ms it reports
    // nothing, and the frame came within that.
    const reported = (n, match) =>
      page
        .waitForFunction(([k, m]) => window.__bench.events.slice(k).find((x) => x.name === 'click' && (!m || x.id === m)), [n, match], {
          timeout: 2000,
          polling: 20,
        })
        .then((h) => h.jsonValue())
        .catch(() => ({ ms: 16, task: 0 }));
    const events = () => page.evaluate(() => window.__bench.events.length);
    // Clicks selector and resolves with the browser's report of that click (match: the target's
    // id, '' for any); the last of a kind under --profile also prints where the main thread spent
    // it.
    async function timed(selector, match, what) {
      const seen = await events();
      const profiler = what ? await page.context().newCDPSession(page) : null;
      if (profiler) {
        await profiler.send('Profiler.enable');
        await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
        await profiler.send('Profiler.start');
      }
      await page.click(selector);
      const e = await reported(seen, match);
      if (profiler) printProfile((await profiler.send('Profiler.stop')).profile, what);
      return e;
    }
    // A refused change (a ledger over the limit, say) is not the redraw this times.
    async function noRefusal(what) {
      if (await page.locator('#askDlg').isVisible()) {
        throw new Error(what + ' was not saved: ' + (await page.locator('#askDlg').innerText()));
      }
    }
    // What was recorded says so; a refusal (no room left, say) says something else.
    async function said(text, what) {
      const ok = await page
        .waitForFunction((t) => document.getElementById('toastText').textContent.startsWith(t), text, { timeout: 5000 })
        .catch(() => null);
      if (!ok) throw new Error(what + ' was not recorded: ' + (await page.locator('#toastText').innerText()));
    }
    const firstRow = () => page.locator('#main tbody tr').first().locator('[data-t]');
    // The longest task while the changes are made, their work after the frame included: what
    // the next keystroke may wait for (the batch tab's first showing aside: no change).
    const now = () => page.evaluate(() => performance.now());
    const changing = await now();
    let tabFrom = 0;
    let tabTo = 0;
    for (let i = 0; i < CORRECTIONS; i++) {
      const shown = await events();
      await firstRow().click();
      await page.waitForSelector('#entryDlg', { state: 'visible' });
      opens.push((await reported(shown, '')).ms);
      await page.fill('#entryAmount', String(20 + i));
      const e = await timed('#entrySave', 'entrySave', PROFILE && i === CORRECTIONS - 1 && 'the last correction');
      await page.waitForSelector('#entryDlg', { state: 'hidden' });
      await noRefusal('the correction');
      redraws.push(e.ms);
      tasks.push(e.task);
    }

    // Entries deleted from the same card (the next one's once it runs out), by the editor's delete
    // button or, for a payment with its receipt, by the answer to the question that follows: each
    // makes room for one entry recorded below.
    const deletions = [];
    let card = 0;
    for (let i = 0; i < DELETIONS; i++) {
      // A small ledger's first card runs out of entries: the next congregant's card goes on.
      while (!(await page.locator('#main tbody tr [data-t]').count())) {
        await page.locator(`#list [data-i="${++card}"]`).click();
        await sleep(100);
      }
      const had = await page.evaluate(() => document.querySelector('#main [data-t]').getAttribute('data-t'));
      await firstRow().click();
      await page.waitForSelector('#entryDlg', { state: 'visible' });
      const last = PROFILE && i === DELETIONS - 1 && 'the last deletion';
      const paid = await page.locator('#entryReceipt').isVisible();
      let e;
      if (paid) {
        await page.click('#entryDelete');
        await page.waitForSelector('#askDlg', { state: 'visible' });
        e = await timed('#askYes', 'askYes', last);
      } else {
        e = await timed('#entryDelete', 'entryDelete', last);
      }
      await page.waitForSelector('#entryDlg', { state: 'hidden' });
      await page.waitForFunction((id) => {
        const b = document.querySelector('#main [data-t]');
        return !b || b.getAttribute('data-t') !== id;
      }, had);
      deletions.push(e.ms);
    }

    // Pledges recorded in the card's quick entry.
    const quick = [];
    for (let i = 0; i < QUICK; i++) {
      await page.fill('#quickAmount', String(30 + i));
      const e = await timed('#quickAdd button[type=submit]', '', PROFILE && i === QUICK - 1 && 'the last quick entry');
      await said('✓ נרשם ' + (30 + i) + ' ₪', 'the quick entry');
      quick.push(e.ms);
    }

    // The batch sheet recorded, each time two pledges for congregants of the list.
    tabFrom = await now();
    await page.click('#tabBatch');
    await page.waitForSelector('#batchRows .bt .bN');
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(true), 0))));
    tabTo = await now();
    const sheets = [];
    for (let i = 0; i < SHEETS; i++) {
      const rows = page.locator('#batchRows .bt');
      for (let r = 0; r < SHEET_ROWS; r++) {
        await rows.nth(r).locator('.bN').fill('אאא ' + (r % 2));
        await rows.nth(r).locator('.bA').fill(String(18 + r + i));
      }
      const e = await timed('#batchSave', 'batchSave', PROFILE && i === SHEETS - 1 && 'the last batch sheet recorded');
      await said('✓ נרשמו 2 נדרים, סה״כ ' + (37 + 2 * i) + ' ₪', 'the batch sheet');
      sheets.push(e.ms);
    }
    await sleep(300);
    const changeTasks = (await page.evaluate(() => window.__bench.tasks)).filter((t) => t.at >= changing && !(t.at >= tabFrom && t.at < tabTo));
    return {
      changeTask: changeTasks.reduce((m, t) => Math.max(m, t.ms), 0),
      entries,
      start: median(starts),
      bare: median(firsts),
      longest,
      redraw: median(redraws),
      redrawTask: median(tasks),
      open: median(opens),
      deletion: median(deletions),
      quick: median(quick),
      sheet: median(sheets),
    };
  } finally {
    await win?.close();
    await host.stop();
  }
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-window-'));
  const sizes = process.argv.slice(2).filter((a) => a !== '--profile').map(Number).filter(Boolean);
  try {
    for (const n of sizes.length ? sizes : SIZES) {
      const r = await size(n, dir);
      const k = `${n / 1000}k entries`;
      console.log(`${k}: usable ${r.start.toFixed(0)} ms (median of ${STARTS}), no-script first frame ${r.bare.toFixed(0)} ms, ` +
        `longest task ${r.longest.toFixed(0)} ms; a correction to its next frame ${r.redraw.toFixed(0)} ms, its task ${r.redrawTask.toFixed(0)} ms; ` +
      `the editor opened to its next frame ${r.open.toFixed(0)} ms; an entry deleted ${r.deletion.toFixed(0)} ms, ` +
        `a pledge in the quick entry ${r.quick.toFixed(0)} ms, the batch sheet recorded ${r.sheet.toFixed(0)} ms (each to its next frame); ` +
        `the longest task while changing ${r.changeTask ? r.changeTask.toFixed(0) + ' ms' : 'under 50 ms'}`);
      verdict(`the window usable, ${k}`, r.start, 'ms', r.bare, 'first frame of the same markup with no script', { most: GOAL_START[n] ?? (n < 10000 ? 150 : 500) });
      verdict(`the longest main-thread task until usable, ${k}`, r.longest, 'ms', 0, 'the browser reports tasks from 50 ms', { most: GOAL_TASK });
      verdict(`a correction to its next frame, ${k}`, r.redraw, 'ms', r.redrawTask, "the click's own task", { most: GOAL_REDRAW });
      verdict(`the entry editor opened to its next frame, ${k}`, r.open, 'ms', 0, 'none', { most: GOAL_REDRAW });
      verdict(`an entry deleted to its next frame, ${k}`, r.deletion, 'ms', 0, 'none', { most: GOAL_REDRAW });
      verdict(`a pledge in the quick entry to its next frame, ${k}`, r.quick, 'ms', 0, 'none', { most: GOAL_REDRAW });
      verdict(`the batch sheet recorded to its next frame, ${k}`, r.sheet, 'ms', 0, 'none', { most: GOAL_REDRAW });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
