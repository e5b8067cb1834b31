// Every statement at once on the largest ledger the limits allow (bench/ledger.js: 20,000
// congregants, 300,000 entries): the jobs the window sends for "all statements" (the congregants
// who owe, in files of 250, each job carrying only its congregants and their entries), each
// printed to PDF by the real host with Debian's chromium. The baseline, in the same run: each file's
// very page printed again by the browser alone with the flags the host gave it (bench/pdf.js).
// Goal: the pages per second within 1.2 times the bare browser's, that is the time a page within
// 1.2 times. Prints the size of the jobs, the time and size of each file, and the whole.
//
// Run by hand after a build: node bench/bulk_pdf_bench.js [files] (SORVEL_BIN names another
// binary; files: how many of the files to make, all by default)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require(path.join(__dirname, '../tests/web/lib/host'));
const Core = require('../tests/web/lib/core.js').loadCore();
const { maximal } = require(path.join(__dirname, 'ledger.js'));
const { verdict } = require(path.join(__dirname, 'verdict.js'));
const { keeper, barePrint } = require(path.join(__dirname, 'pdf.js'));

const PER_FILE = 250; // as the window's BULK_PER_FILE

async function pdf(host, name, job) {
  const body = { name, data: job, parts: [] };
  const bytes = Buffer.byteLength(JSON.stringify(body));
  const t = process.hrtime.bigint();
  const r = await host.api('/api/pdf', body);
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  if (r.status !== 200) throw new Error(`${name}: ${r.status} ${r.text}`);
  const file = JSON.parse(r.text).path;
  return { ms, bytes, size: fs.statSync(file).size, pages: pages(file) };
}

// Counted from the PDF itself: one /Type /Page object per page.
function pages(file) {
  return (fs.readFileSync(file, 'latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bulk-'));
  const host = await startHost({ browser: keeper(dir) });
  try {
    await host.api('/api/accept', {});
    const s = Core.sample();
    const one = await pdf(host, 'one', { data: s, member: s.members[0].id });
    console.log(`one statement of the sample ledger: ${one.ms.toFixed(0)} ms, ${one.pages} page(s)`);

    const d = Core.normalize(maximal());
    const info = Core.info(d);
    const byName = new Intl.Collator('he').compare;
    const owe = d.members.filter((c) => !c.arch && info[c.id].bal > 0.004).sort((a, b) => byName(a.name, b.name));
    const files = Math.ceil(owe.length / PER_FILE);
    const want = Math.min(files, Number(process.argv[2]) || files);
    console.log(`${owe.length} congregants owe: ${files} files of up to ${PER_FILE}; making ${want}`);
    let total = 0;
    let bare = 0;
    let pagesAll = 0;
    let largest = 0;
    for (let i = 0; i < want; i++) {
      const some = owe.slice(i * PER_FILE, (i + 1) * PER_FILE);
      const r = await pdf(host, 'all ' + (i + 1), { data: Core.part(d, some.map((c) => c.id)), kind: 'statements' });
      total += r.ms;
      const b = barePrint(dir);
      bare += b;
      pagesAll += r.pages;
      largest = Math.max(largest, r.bytes);
      console.log(`file ${i + 1}: job ${(r.bytes / 1e6).toFixed(2)} MB, ${r.ms.toFixed(0)} ms (bare ${b.toFixed(0)}), ${r.pages} pages, PDF ${(r.size / 1e6).toFixed(2)} MB`);
    }
    console.log(`all ${want} files: ${(total / 1000).toFixed(1)} s, ${pagesAll} pages, ` +
      `${(total / pagesAll).toFixed(0)} ms a page against ${one.ms.toFixed(0)} ms for one whole PDF; ` +
      `largest job ${(largest / 1e6).toFixed(2)} MB of the host's 40 MiB`);
    verdict(`all statements as PDF, a page (${want} files, ${pagesAll} pages)`, total / pagesAll, 'ms', bare / pagesAll,
      "the same pages, the browser alone with the host's flags", { most: 1.2, ratio: true });
  } finally {
    await host.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
