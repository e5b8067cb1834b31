'use strict';
// The most entries a ledger takes (Core.MAX_ENTRIES), in Debian's chromium against the real host:
// a stored ledger past it opens and saves whole, no way of recording adds past it and each says
// why with the numbers.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, sleep, toast, shown, savesQuiet } = require('./lib/window');
const { loadCore } = require('./lib/core');

const Core = loadCore();
const MAX = Core.MAX_ENTRIES;
const he = (n) => n.toLocaleString('he-IL');
const NOW = '2026-03-10T10:00:00';

const t = hostPerTest(); // a host of each test's own

// A ledger of n entries over 2024 and 2025 for 200 congregants with dues, built here rather than
// in the page: a pledge of 10 and a payment of 4 in turn, so that congregant m<i> owes a known sum.
// `early` of them are dated in 2024, the rest in 2025.
function big(n, early) {
  const d = Core.blank();
  for (let i = 0; i < 200; i++) d.members.push(Core.member({ id: 'm' + i, name: 'מתפלל ' + i, dues: 50 }));
  let rec = 1;
  for (let i = 0; i < n; i++) {
    const pay = i % 2 === 1;
    const day = String(1 + (i % 28)).padStart(2, '0');
    const month = String(1 + (i % 12)).padStart(2, '0');
    d.entries.push(Core.entry({
      id: 'e' + i,
      member: 'm' + (i % 200),
      date: (i < early ? '2024-' : '2025-') + month + '-' + day,
      kind: pay ? 'pay' : 'neder',
      amt: pay ? 4 : 10,
      method: pay ? 'cash' : '',
      rec: pay ? rec++ : 0,
    }));
  }
  d.settings.rec = rec;
  return d;
}

// Each congregant's balance as the ledger's own rules count it.
const balances = (d) => {
  const info = Core.info(Core.normalize(d));
  return Object.fromEntries(d.members.map((c) => [c.id, info[c.id].bal]));
};

describe('a ledger past the entry cap', () => {
  it('opens with every stored entry, saves them all, and records nothing more, saying why', async () => {
    const doc = big(MAX + 12, 100000);
    const page = await t.window(doc, { now: NOW });
    // The oldest entries count: m0's first pledge is the very first entry.
    const want = balances(doc);
    const row = page.locator('#list .ci', { hasText: 'מתפלל 0' }).first();
    await row.click();
    await page.locator('#main h2', { hasText: 'מתפלל 0' }).waitFor();
    await savesQuiet(page); // the card opened is saved
    const saves = page.saves.length;

    const refused = (n, have) =>
      `אי אפשר לרשום ${n === 1 ? 'רישום חדש' : he(n) + ' רישומים חדשים'}: בפנקס יכולים להיות עד ${he(MAX)} רישומים, ויש בו ${he(have)}.`;
    const says = async (n) => assert.ok((await until(() => toast(page))).startsWith(refused(n, MAX + 12)), await toast(page));

    // The quick entry of the card.
    await page.fill('#qAmt', '18');
    await page.press('#qAmt', 'Enter');
    await says(1);
    assert.equal(await page.inputValue('#qAmt'), '18', 'what was typed stays');

    // The batch sheet: two rows, one of a name not in the list.
    await page.locator('.tabs [role=tab]', { hasText: 'רישום נדרים' }).click();
    const cell = (i, cls) => page.locator('#bRows .bt').nth(i).locator('.' + cls);
    await cell(0, 'bN').fill('מתפלל 1');
    await cell(0, 'bA').fill('18');
    await cell(1, 'bN').fill('שם חדש');
    await cell(1, 'bA').fill('36');
    await page.click('#bSave');
    await says(2);
    assert.equal(await shown(page, 'askDlg'), false, 'nothing is asked');

    // The dues run of this month, for all 200.
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.click('#duesBtn');
    await says(200);
    assert.equal(await shown(page, 'askDlg'), false, 'nothing is asked');

    await sleep(600); // a change would have been saved by now
    assert.equal(page.saves.length, saves);

    // A small change saves the ledger: every entry is in it.
    await page.click('#setBtn');
    await page.fill('#sName', 'אהל משה');
    assert.ok(await until(() => stored(t.host).settings.name === 'אהל משה', 20000), 'the change was saved');
    const d = stored(t.host);
    assert.equal(d.entries.length, MAX + 12);
    assert.deepEqual([d.entries[0].id, d.entries.at(-1).id], ['e0', 'e' + (MAX + 11)]);
    assert.deepEqual(balances(d), want);
    assert.deepEqual(page.errors, []);
  });
});
