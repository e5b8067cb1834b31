// Print jobs on the largest ledger the limits allow (bench/ledger.js), sent to the real host as the
// window sends them now (Core.slim: a receipt carries its entry, a statement its congregant, the
// list of balances due the congregants who owe and their entries), "/api/print" beside "/api/data"
// with the same bytes in the same run; then the host's resident memory after 20 more prints of the
// largest of them. Goals: a print within 1.5x the save of its bytes; resident memory after the
// prints within what the job table may keep of them plus 64 MiB over the host's before any job.
//
// Run by hand after a build: node bench/print_bench.js (SORVEL_BIN names another binary)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startHost, BIN } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require('../tests/web/lib/core.js').loadCore();
const { maximal } = require(path.join(__dirname, 'ledger.js'));
const { verdict, median } = require(path.join(__dirname, 'verdict.js'));
const { descendants } = require(path.join(__dirname, 'memory_bench.js'));

const RUNS = 7;
const PRINTS = 20;
const TABLE_MIB = 256; // the host's bound on the jobs it keeps (kJobTableBytes)

const rssMiB = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

(async () => {
  const host = await startHost();
  try {
    await host.api('/api/accept', {});
    const d = Core.normalize(maximal());
    const pay = d.entries.findLast((e) => e.kind === 'pay' && e.rec);
    const jobs = [
      ['a receipt', { data: d, rec: pay.id }],
      ['the statement of a card of 1,000 entries', { data: d, member: d.members[0].id }],
      ['the list of congregants', { data: d, kind: 'list' }],
      ['the list of balances due', { data: d }],
    ].map(([what, job]) => [what, JSON.stringify({ data: Core.slim(job), parts: [] })]);
    const timed = async (route, body) => {
      const t = process.hrtime.bigint();
      const r = await host.api(route, JSON.parse(body));
      if (r.status !== 200) throw new Error(`${route}: ${r.status} ${r.text}`);
      return Number(process.hrtime.bigint() - t) / 1e6;
    };
    const pid = descendants().find((p) => fs.readlinkSync(`/proc/${p}/exe`) === fs.realpathSync(BIN));
    const idle = rssMiB(pid);
    let largest = '';
    for (const [what, body] of jobs) {
      const prints = [];
      const saves = [];
      for (let i = 0; i < RUNS; i++) {
        saves.push(await timed('/api/data', body));
        prints.push(await timed('/api/print', body));
      }
      verdict(`print of ${what} (${(body.length / 1e6).toFixed(2)} MB)`, median(prints), 'ms', median(saves),
        '/api/data with the same bytes', { most: 1.5, ratio: true });
      if (body.length > largest.length) largest = body;
    }
    for (let i = 0; i < PRINTS; i++) await timed('/api/print', largest);
    await new Promise((r) => setTimeout(r, 500));
    const kept = Math.min(TABLE_MIB, ((RUNS + PRINTS) * Buffer.byteLength(largest)) / 1048576);
    verdict(`the host's resident memory after ${PRINTS} more prints of the largest`, rssMiB(pid), 'MiB', idle,
      `the host before any job; the table may keep ${kept.toFixed(0)} MiB`, { most: idle + kept + 64 });
  } finally {
    await host.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
