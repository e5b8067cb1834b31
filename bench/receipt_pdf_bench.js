// A receipt saved as PDF on the largest ledger the limits allow (bench/ledger.js), end to end
// through the real host as the window sends it (the job carries the entry, its congregant and the
// settings), beside the baseline measured in the same run: the same browser run bare, with the
// flags the host gave it, on a copy of the very page the host had it print. The host's browser is a
// small script that keeps that copy and those flags before it runs the browser, a cost the host's
// figure carries. Goal: within 1.2 times the bare print. With --whole, also the job as it was
// before, carrying the whole ledger.
//
// Run by hand after a build: node bench/receipt_pdf_bench.js [--whole] (SORVEL_BIN names another
// binary)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require('../tests/web/lib/core.js').loadCore();
const { maximal } = require(path.join(__dirname, 'ledger.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));
const { keeper, barePrint } = require(path.join(__dirname, 'pdf.js'));

const RUNS = 5;
const GOAL = 1.2;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t) => Number(process.hrtime.bigint() - t) / 1e6;

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-receipt-'));
  const host = await startHost({ browser: keeper(dir) });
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
      sent.push(await timePdf(slim));
      bare.push(barePrint(dir));
    }
    const b = median(bare);
    const s = median(sent);
    console.log(`receipt PDF of the largest ledger, job ${JSON.stringify(slim).length} bytes: median ${s.toFixed(0)} ms`);
    console.log(`the same page printed by the browser alone, the host's flags: median ${b.toFixed(0)} ms`);
    verdict("a receipt's PDF, the largest ledger", s, 'ms', b, "the same page, the browser alone with the host's flags", { most: GOAL, ratio: true });
    if (process.argv.includes('--whole')) {
      console.log(`the whole ledger in the job (${(JSON.stringify(job).length / 1e6).toFixed(1)} MB): ${(await timePdf(job)).toFixed(0)} ms`);
    }
  } finally {
    await host.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
