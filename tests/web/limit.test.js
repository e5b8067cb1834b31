'use strict';
// The most congregants a ledger keeps (Core.MAX_MEMBERS, past which a stored ledger loses them
// when it is read), in Debian's chromium against the real host: neither the header's button nor
// the batch sheet adds one past it, and both say why.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, shown, toast, savesQuiet } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const MAX = Core.MAX_MEMBERS;
function he(n) {
  return n.toLocaleString('he-IL');
}

const t = hostPerTest(); // a host of each test's own

// A ledger of n congregants, the first of them "משה כהן".
function many(n) {
  return ledger(
    Array.from({ length: n }, (_, i) => ({ id: 'm' + i, name: i ? 'מתפלל ' + i : 'משה כהן' })),
  );
}

describe('the header button', () => {
  const cases = [
    { have: MAX - 1, added: true },
    { have: MAX, added: false },
  ];
  for (const c of cases) {
    it(`${c.added ? 'adds a' : 'adds no'} congregant to a ledger of ${c.have}`, async () => {
      const page = await t.window(many(c.have));
      await page.click('#addMemberBtn');
      if (c.added) {
        await page.fill('#newMemberName', 'חדש');
        await page.click('#newMemberAdd');
        assert.ok(await until(() => stored(t.host).members.length === MAX));
        assert.equal(stored(t.host).members.at(-1).name, 'חדש');
        return;
      }
      assert.equal(
        await toast(page),
        `אי אפשר להוסיף מתפלל חדש: ברשימה יכולים להיות עד ${he(MAX)} מתפללים, ויש בה ${he(MAX)}.`,
      );
      assert.equal(await page.locator('#newMemberDlg').isHidden(), true, 'no name is asked for');
      await savesQuiet(page, 600); // as long as a change takes to be saved
      assert.deepEqual(page.saves, []);
      assert.equal(await page.locator('#memberCount').textContent(), he(MAX) + ' מתפללים');
    });
  }
});

describe('the batch sheet', () => {
  it('records nothing while its new names would pass the limit, and records once they fit', async () => {
    const page = await t.window(many(MAX - 1), { tab: '🕍 רישום נדרים' });
    function row(i, cls) {
      return page
        .locator('#batchRows .bt')
        .nth(i)
        .locator('.' + cls);
    }
    const names = ['משה כהן', 'ראובן חדש', 'שמעון חדש'];
    for (const [i, name] of names.entries()) {
      await row(i, 'bN').fill(name);
      await row(i, 'bA').fill('18');
    }
    await page.click('#batchSave');
    assert.equal(
      await toast(page),
      `אי אפשר להוסיף 2 מתפללים חדשים: ברשימה יכולים להיות עד ${he(MAX)} מתפללים, ויש בה ${he(MAX - 1)}.`,
    );
    assert.equal(await shown(page, 'askDlg'), false, 'nothing is asked');
    assert.deepEqual(
      await page.locator('#batchRows .bN').evaluateAll((fs) => fs.slice(0, 3).map((f) => f.value)),
      names,
      'the sheet stays as typed',
    );
    await savesQuiet(page, 600);
    assert.deepEqual(page.saves, []);

    await row(2, 'bX').click();
    await page.click('#batchSave');
    assert.equal(await until(() => shown(page, 'askDlg')), true, 'the new name is asked about');
    await page.click('#askYes');
    assert.ok(await until(() => stored(t.host).entries.length === 2));
    const d = stored(t.host);
    assert.equal(d.members.length, MAX);
    assert.deepEqual(
      d.entries.map((e) => d.members.find((m) => m.id === e.member).name),
      names.slice(0, 2),
    );
    assert.deepEqual(page.errors, []);
  });
});
