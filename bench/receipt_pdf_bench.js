// A receipt saved as PDF on the largest ledger the limits allow (bench/ledger.js), end to end
// through the real host as the window sends it (the job carries the entry, its congregant and the
// settings), beside the baseline measured in the same run: a bare `chromium --headless
// --print-to-pdf` of the same receipt's page written to a file. Goal: within 1.2 times the bare
// print. With --whole, also the job as it was before, carrying the whole ledger.
//
// Run by hand after a build: node bench/receipt_pdf_bench.js [--whole] (SORVEL_BIN names another
// binary)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require(path.join(__dirname, '../web/core.js'));
const { maximal } = require(path.join(__dirname, 'ledger.js'));

const RUNS = 5;
const GOAL = 1.2;
const BROWSER = process.env.SORVEL_BROWSER || '/usr/bin/chromium';

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t) => Number(process.hrtime.bigint() - t) / 1e6;

// The receipt's page as the kit page shows it, printed by a bare headless browser.
function barePrint(dir, job) {
  const p = Core.kitParts(job);
  const page = path.join(dir, 'receipt.html');
  fs.writeFileSync(page, `<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8"><title>${p.title}</title>` +
    `<style>${p.css}</style></head><body>${p.body}</body></html>`);
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + path.join(dir, 'profile'),
    '--no-pdf-header-footer', '--print-to-pdf=' + path.join(dir, 'bare.pdf'), 'file://' + page];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const t = process.hrtime.bigint();
  execFileSync(BROWSER, args, { stdio: 'ignore' });
  return ms(t);
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-receipt-'));
  const host = await startHost({ browser: BROWSER });
  try {
    await host.api('/api/accept', {});
    const d = Core.normalize(maximal());
    const pay = d.entries.findLast((e) => e.kind === 'pay' && e.rec);
    const job = { data: d, rec: pay.id };
    const slim = Core.slim(job);
    const timePdf = async (j) => {
      const t = process.hrtime.bigint();
      const r = await host.api('/api/pdf', { name: 'אישור', data: j, parts: [] });
      if (r.status !== 200) throw new Error(r.text);
      return ms(t);
    };
    const bare = [];
    const sent = [];
    for (let i = 0; i < RUNS; i++) {
      bare.push(barePrint(dir, { data: Core.sample(), rec: Core.sample().entries.find((e) => e.rec).id }));
      sent.push(await timePdf(slim));
    }
    const b = median(bare);
    const s = median(sent);
    console.log(`receipt PDF of the largest ledger, job ${JSON.stringify(slim).length} bytes: median ${s.toFixed(0)} ms`);
    console.log(`bare headless print of a receipt: median ${b.toFixed(0)} ms`);
    console.log(`ratio ${(s / b).toFixed(2)} (goal ${GOAL}): ${s / b <= GOAL ? 'met' : 'NOT met'}`);
    if (process.argv.includes('--whole')) {
      console.log(`the whole ledger in the job (${(JSON.stringify(job).length / 1e6).toFixed(1)} MB): ${(await timePdf(job)).toFixed(0)} ms`);
    }
  } finally {
    await host.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
