'use strict';
// Spreadsheets as treasurers keep them, in Debian's chromium against the real host: lists that go
// out as CSV and come back unchanged.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { hostPerTest, acceptedHost, openWindow, stored, until } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const t = hostPerTest(); // a host of each test's own
const exportDir = (h) => path.join(h.home, 'Documents', 'Sorvel');
const exported = (h, ext) => (fs.existsSync(exportDir(h)) ? fs.readdirSync(exportDir(h)).filter((f) => f.endsWith(ext)) : []);

// Exports one of the lists from the export dialog; the full path of the file written.
async function exportList(page, h, button, ext) {
  const had = exported(h, ext).length;
  await page.click('#expBtn');
  await page.click(button);
  assert.ok(await until(() => exported(h, ext).length === had + 1), 'a ' + ext + ' file');
  return path.join(exportDir(h), exported(h, ext).find((f) => !f.startsWith('.')));
}

// A second host with an empty ledger, for a file to be imported into; stopped after fn.
async function intoBlank(browser, fn) {
  const host = await acceptedHost();
  const page = await openWindow(browser, host, { doc: Core.blank() });
  try {
    await fn(page, host);
  } finally {
    await page.context().close();
    await host.stop();
  }
}

async function importFile(page, file) {
  await page.setInputFiles('#impPick', file);
  await page.locator('#impDlg').waitFor();
}

// What a congregant's card holds, phones by their digits alone (how they are written is the
// phone reader's to decide).
const card = (c) => [c.name, c.phone.replace(/\D/g, ''), c.addr, c.seat, c.tribe, c.dues, c.note];

describe('the CSV round trip', () => {
  it('brings back what went out: formulas kept as text, blanks before them, a note of several lines', async () => {
    const members = [
      { id: 'a', name: '=1+1', phone: '054-1111111', seat: '012', dues: 50, tribe: 'levi' },
      { id: 'b', name: 'בני לוי', note: ' =1+1', addr: 'הרב קוק 12, ירושלים' },
      { id: 'c', name: 'גדי כהן', note: '\u200f=1+1' },
      { id: 'd', name: 'דוד דהן', note: 'שורה ראשונה\nשורה "שנייה"\n\nאחרי שורה ריקה' },
      { id: 'e', name: 'הלל', note: "'=SUM(A1)", addr: '@בית' },
      { id: 'f', name: 'ורד', note: '\ufeff\u00a0-x' },
    ];
    const page = await t.window(ledger(members), { tab: '📊 דוחות' });
    const file = await exportList(page, t.host, '#expCsv', '.csv');
    assert.match(path.basename(file), new RegExp('^רשימת מתפללים ' + Core.today() + '\\.csv$'));
    const want = members.map((m) => card(Core.member(m))).sort();

    await intoBlank(t.browser, async (into, host) => {
      await importFile(into, file);
      assert.match(await into.locator('#impSum').innerText(), /6 מתפללים חדשים יתווספו/);
      await into.click('#impGo');
      assert.ok(await until(() => stored(host).members.length === 6), 'the import was saved');
      assert.deepEqual(stored(host).members.map(card).sort(), want);
      assert.deepEqual(into.errors, []);
    });
    assert.deepEqual(page.errors, []);
  });
});
