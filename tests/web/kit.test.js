'use strict';
// The kit page: a print job rendered from the host, printed by itself with auto=1, and saved as a
// PDF by the real headless browser.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, launchBrowser, pdfBrowser } = require('./lib/host');
const { until } = require('./lib/window');
const { loadCore } = require('./lib/core');

const Core = loadCore();
const D = Core.sample();
const pay = D.entries.find((e) => e.kind === 'pay' && e.rec);
const payer = D.members.find((m) => m.id === pay.member);

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser && (await browser.close()));

describe('print jobs', () => {
  let host;
  before(async () => (host = await startHost()));
  after(async () => host && (await host.stop()));

  test('a receipt job opens its kit window and renders the receipt', async () => {
    const r = await host.api('/api/print', { data: { data: D, rec: pay.id }, parts: [] });
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, { ok: true });
    const kit = await until(() => host.calls('browser').find((a) => a[0].includes('/kit?')));
    assert.ok(kit, 'no kit window was opened');
    assert.match(
      kit[0],
      new RegExp(`^--app=http://127\\.0\\.0\\.1:${host.port}/kit\\?auto=1&job=[0-9a-f]{20}$`),
    );
    assert.equal(kit[6], '--window-size=1000,800');

    const page = await browser.newPage();
    await host.admit(page.context());
    await page.goto(kit[0].slice('--app='.length).replace('auto=1&', ''));
    assert.equal(await page.title(), 'אישור תשלום ' + pay.rec);
    const text = await page.locator('body').innerText();
    assert.ok(text.includes(payer.name), 'the receipt names the payer');
    assert.ok(text.includes(Core.money(pay.amount)), 'the receipt shows the amount');
    await page.close();
  });

  test('with auto=1 the page prints after half a second and closes after printing', async () => {
    function kits() {
      return host.calls('browser').filter((a) => a[0].includes('/kit?'));
    }
    const before = kits().length;
    const r = await host.api('/api/print', { data: { data: D, kind: 'list' }, parts: [] });
    assert.equal(r.status, 200);
    await until(() => kits().length !== before);
    const kit = kits().pop();
    const address = kit[0].slice('--app='.length);
    for (const auto of [true, false]) {
      const page = await browser.newPage();
      await host.admit(page.context());
      await page.addInitScript(() => {
        window.__log = [];
        window.print = () => window.__log.push(['print', Date.now()]);
        window.close = () => window.__log.push(['close', Date.now()]);
      });
      const t0 = Date.now();
      await page.goto(auto ? address : address.replace('auto=1&', ''));
      assert.equal(await page.title(), 'רשימת מתפללים');
      await page.waitForTimeout(900);
      let log = await page.evaluate(() => window.__log);
      if (!auto) {
        assert.deepEqual(log, [], 'without auto=1 the page only renders');
        await page.close();
        continue;
      }
      assert.equal(log.length, 1);
      assert.equal(log[0][0], 'print');
      assert.ok(log[0][1] - t0 >= 450, 'printed too early');
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
      await page.waitForTimeout(400);
      log = await page.evaluate(() => window.__log);
      assert.deepEqual(
        log.map((l) => l[0]),
        ['print', 'close'],
      );
      await page.close();
    }
  });
});

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

describe('PDF output', () => {
  let host;
  before(async () => {
    const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'sorvel-pdf-'));
    host = await startHost({ browser: pdfBrowser(dir) });
  });
  after(async () => host && (await host.stop()));

  test('receipts and statements land in the export folder as real PDFs', async () => {
    const jobs = [
      { name: 'קבלה', data: { data: D, rec: pay.id }, want: 'קבלה.pdf' },
      { name: 'קבלה', data: { data: D, rec: pay.id }, want: 'קבלה (2).pdf' },
      { name: 'קבלה', data: { data: D, member: payer.id }, want: 'קבלה (3).pdf' },
    ];
    const exportDir = path.join(host.home, 'Documents', 'Sorvel');
    for (const j of jobs) {
      const r = await host.api('/api/pdf', { name: j.name, data: j.data, parts: [] });
      assert.equal(r.status, 200, r.text);
      assert.equal(r.json.path, path.join(exportDir, j.want));
      const bytes = fs.readFileSync(r.json.path);
      assert.equal(bytes.subarray(0, 5).toString(), '%PDF-');
      assert.ok(bytes.length > 500);
      const text = pdfText(r.json.path);
      // Digits survive any reordering of right-to-left text.
      assert.ok(
        text.includes(Core.money(pay.amount).replace(/[^\d.,]/g, '')),
        'the amount is printed',
      );
      assert.ok(/[\u05d0-\u05ea]{3}/.test(text), 'Hebrew text is printed');
    }
    await until(() => host.calls('xdg-open').length >= jobs.length);
    const opened = host.calls('xdg-open').map((a) => a[0]);
    assert.deepEqual(
      opened,
      jobs.map((j) => path.join(exportDir, j.want)),
    );
    assert.deepEqual(fs.readdirSync(exportDir).sort(), jobs.map((j) => j.want).sort());
  });
});
