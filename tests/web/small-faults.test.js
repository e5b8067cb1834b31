'use strict';
// Faults a new treasurer meets in the first days, in Debian's chromium against the real host: an
// amount refused says why beside its field until it is mended, the card's yearly summary names
// the year its dialog opens at, and a yahrzeit of Adar follows the congregation's custom.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, until, savedAfter, stored } = require('./lib/window');
const { ledger } = require('./lib/core');

const t = hostPerTest(undefined, { bodies: true });

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

// The reason written under the field (the one its aria-describedby names), '' when there is none.
function why(page, id) {
  return page.evaluate((id) => {
    const el = document.getElementById(id + 'Why');
    return el && document.getElementById(id).getAttribute('aria-describedby') === el.id
      ? el.textContent
      : '';
  }, id);
}

describe('an amount that cannot be taken', () => {
  const COMMA = 'פסיק רק בין קבוצות של שלוש ספרות, כמו 1,000. שבר כותבים בנקודה: 50.5';
  // Each field: how it is reached, how its value is asked for, and what is stored once mended.
  const fields = [
    {
      id: 'quickAmount',
      open: (page) => openCard(page, 'אבי כהן'),
      commit: (page) => page.press('#quickAmount', 'Enter'),
      stored: (d) => d.entries.at(-1)?.amt,
    },
    {
      id: 'detailDues',
      open: (page) => openCard(page, 'אבי כהן'),
      commit: (page) => page.press('#detailDues', 'Tab'),
      stored: (d) => d.members[0].dues,
    },
    {
      id: 'entryAmount',
      open: async (page) => {
        await openCard(page, 'אבי כהן');
        await page.click('#main [data-t="e1"]');
        await page.locator('#entryDlg').waitFor();
      },
      commit: (page) => page.click('#entrySave'),
      stored: (d) => d.entries[0].amt,
    },
    {
      id: 'settingsDues',
      open: async (page) => {
        await page.click('#settingsBtn');
        await page.locator('#settingsDlg').waitFor();
      },
      commit: (page) => page.press('#settingsDues', 'Tab'),
      stored: (d) => d.settings.dues,
    },
  ];
  for (const f of fields) {
    it(`is marked beside #${f.id} with the reason until mended, and the shekel's letters are read`, async () => {
      const doc = ledger(
        [{ id: 'a', name: 'אבי כהן' }],
        [{ id: 'e1', member: 'a', kind: 'neder', amt: 18, date: '2026-01-04' }],
      );
      const page = await t.window(doc);
      await f.open(page);
      await page.fill('#' + f.id, '1,00');
      await f.commit(page);
      assert.equal(await until(() => why(page, f.id)), COMMA);
      // In sight, right under the field.
      const at = await page.evaluate((id) => {
        const f = document.getElementById(id).getBoundingClientRect();
        const n = document.getElementById(id + 'Why').getBoundingClientRect();
        return (
          n.height > 0 &&
          n.top >= f.bottom - 1 &&
          n.top - f.bottom < 30 &&
          n.left < f.right &&
          n.right > f.left
        );
      }, f.id);
      assert.equal(at, true, 'under the field');
      // Still there while the amount is wrong, gone once it can be read.
      await page.fill('#' + f.id, '1,0');
      assert.equal(await why(page, f.id), COMMA);
      await page.fill('#' + f.id, '36 ש״ח');
      assert.equal(await why(page, f.id), '');
      const n = page.saves.length;
      await f.commit(page);
      assert.equal(await until(async () => f.stored(await savedAfter(page, n)) === 36, 5000), true);
      assert.equal(f.stored(stored(t.host)), 36);
      assert.deepEqual(page.errors, []);
    });
  }
});

describe("the card's yearly summary", () => {
  it('names the year its dialog opens at, also early in a year when the last one had no entries', async () => {
    const cases = [
      // today, the ledger's entry dates, the year named and chosen
      ['2027-01-15T10:00:00', ['2027-01-03'], '2027'],
      ['2027-01-15T10:00:00', ['2026-06-01', '2027-01-03'], '2026'],
      ['2027-05-15T10:00:00', ['2026-06-01'], '2027'],
    ];
    for (const [now, dates, year] of cases) {
      const doc = ledger(
        [{ id: 'a', name: 'אבי כהן' }],
        dates.map((date, i) => ({ id: 'e' + i, member: 'a', amt: 10, date })),
      );
      const page = await t.window(doc, { now });
      await openCard(page, 'אבי כהן');
      const button = await page.locator('#cardYear').textContent();
      await page.click('#cardYear');
      await page.locator('#periodDlg').waitFor();
      assert.deepEqual(
        [button, await page.locator('#periodYear').inputValue()],
        ['📅 סיכום ' + year, year],
        `${now} ${dates}`,
      );
      await page.context().close();
      await t.host.stop();
    }
  });
});

describe('a yahrzeit of Adar in a common year', () => {
  it('falls in Adar I, Adar II or both in a leap year, as the settings keep the custom', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }]);
    doc.yz = [{ id: 'y', member: 'a', name: 'אברהם', date: '2025-03-14' }]; // 14 Adar 5785
    const page = await t.window(doc, { now: '2026-10-01T10:00:00' });
    await openCard(page, 'אבי כהן');
    function line() {
      return page.locator('#cardYahrzeit li span', { hasText: 'יום השנה' }).textContent();
    }
    assert.equal(await line(), 'יום השנה: י״ד באדר א׳ תשפ״ז, 21.2.27');
    await page.click('#settingsBtn');
    const cases = [
      ['a2', 'יום השנה: י״ד באדר ב׳ תשפ״ז, 23.3.27'],
      ['both', 'יום השנה: י״ד באדר א׳ תשפ״ז, 21.2.27'],
      ['a1', 'יום השנה: י״ד באדר א׳ תשפ״ז, 21.2.27'],
    ];
    for (const [adar, want] of cases) {
      await page.selectOption('#settingsAdar', adar);
      assert.equal(await until(async () => ((await line()) === want ? want : '')), want, adar);
      assert.equal(await until(() => stored(t.host).settings.adar === adar), true);
    }
    await page.selectOption('#settingsAdar', 'a2');
    assert.equal(await until(() => stored(t.host).settings.adar === 'a2'), true);
    // The week's list on the reports tab follows it too: the week of 14 Adar II.
    const kept = stored(t.host);
    await page.context().close();
    await t.host.stop();
    const week = await t.window(kept, { now: '2027-03-20T10:00:00', tab: '📊 דוחות' });
    assert.match(await week.locator('#yahrzeitWeek').textContent(), /אברהם/);
  });
});

describe('the editing lock of a window that closed', () => {
  // A page of the window's origin in ctx once it has read the stored ledger.
  async function windowIn(ctx, host) {
    const page = await ctx.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    await page.goto(await host.launch());
    await page.waitForFunction(() => Base.$('startBtn').onclick !== null);
    return page;
  }
  function editable(page) {
    return page.evaluate(() => Base.$('keepBar').hidden && !document.querySelector('main').inert);
  }

  it('is let go as it closes, and a lock its browser keeps after its line ended holds no window back', async () => {
    const first = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }]));
    const ctx = first.context();
    assert.equal(await editable(first), true);
    await openCard(first, 'אבי כהן');
    await first.fill('#quickAmount', '18');
    await first.press('#quickAmount', 'Enter');
    await first.close({ runBeforeUnload: true });
    const second = await windowIn(ctx, t.host);
    assert.equal(await until(() => editable(second), 1500), true, 'the next window edits at once');
    assert.equal(await until(() => stored(t.host).entries.length === 1), true);

    // The window closes, and its browser still holds its lock while its line has ended.
    const origin = new URL(second.url()).origin;
    await second.close({ runBeforeUnload: true });
    const husk = await ctx.newPage();
    await husk.goto(origin + '/nothing-here');
    await husk.evaluate(
      () =>
        new Promise((held) =>
          navigator.locks.request('ledger', () => (held(), new Promise(() => {}))),
        ),
    );
    const third = await windowIn(ctx, t.host);
    assert.equal(
      await until(() => editable(third), 3000),
      true,
      'a window opened now edits at once',
    );
    await openCard(third, 'אבי כהן');
    await third.fill('#quickAmount', '36');
    await third.press('#quickAmount', 'Enter');
    assert.equal(await until(() => stored(t.host).entries.length === 2), true);

    // A window in line behind one that is still there waits; when that one closes and the lock
    // goes to a page without a line, the window in line takes it.
    await husk.evaluate(() => void navigator.locks.request('ledger', () => new Promise(() => {})));
    const fourth = await windowIn(ctx, t.host);
    await until(() => editable(fourth), 3000);
    assert.equal(await editable(fourth), false, 'a window that edits is not overtaken');
    await third.close({ runBeforeUnload: true });
    assert.equal(await until(() => editable(fourth), 5000), true);
    assert.deepEqual(first.errors.concat(second.errors, third.errors, fourth.errors), []);
  });
});

describe('the reports tab', () => {
  it('chooses civil or Hebrew months where the months are shown, as the settings do', async () => {
    const doc = ledger(
      [{ id: 'a', name: 'אבי כהן' }],
      [{ id: 'e', member: 'a', amt: 36, date: '2026-12-05' }],
    );
    const page = await t.window(doc, { now: '2026-12-20T10:00:00', tab: '📊 דוחות' });
    function months() {
      return page.locator('#bars .br > span:first-child').allTextContents();
    }
    const choice = page.locator('.rep [role=radiogroup]');
    assert.equal(await choice.isVisible(), true);
    assert.equal((await months()).at(-1), 'דצמבר 2026');
    await choice.locator('label', { hasText: 'עבריים' }).click();
    assert.equal(await until(async () => (await months()).at(-1) === 'טבת תשפ״ז'), true);
    assert.equal(await until(() => stored(t.host).settings.hy === true), true);
    await page.click('#settingsBtn');
    assert.equal(await page.locator('#settingsHebrewYears').isChecked(), true);
    await page.locator('#settingsHebrewYears').uncheck();
    await page.locator('#settingsDlg .x').click();
    assert.equal(await until(async () => (await months()).at(-1) === 'דצמבר 2026'), true);
    assert.equal(await choice.locator('input[value=civil]').isChecked(), true);
    assert.equal(await until(() => stored(t.host).settings.hy === false), true);
  });
});

describe('the window as it is drawn', () => {
  it('the import dialog names the file as a run of its own', async () => {
    const page = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }]));
    const name = 'מתפללים (2).csv';
    await page.setInputFiles('#importPick', {
      name,
      mimeType: 'text/csv',
      buffer: Buffer.from('שם,טלפון\nדוד לוי,050-1234567\n'),
    });
    await page.locator('#importDlg').waitFor();
    assert.equal(await page.locator('#importFile bdi').textContent(), name);
  });

  it('a message in the header after the page scrolled covers neither the key figures nor the tabs', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }]);
    const page = await t.window(doc, { context: { viewport: { width: 1280, height: 720 } } });
    await page.locator('#list .ci', { hasText: 'אבי כהן' }).click();
    // How much of the key figures and of the tabs is in sight below the header.
    function inSight() {
      return page.evaluate(() => {
        const head = document.querySelector('.top').getBoundingClientRect().bottom;
        function part(el) {
          return Math.max(
            0,
            el.getBoundingClientRect().bottom - Math.max(head, el.getBoundingClientRect().top),
          );
        }
        return [part(Base.$('cards')), part(document.querySelector('.tabs'))].map(Math.round);
      });
    }
    for (const y of [40, 120]) {
      await page.evaluate((y) => scrollTo(0, y), y);
      const before = await inSight();
      await page.fill('#quickAmount', '18');
      await page.press('#quickAmount', 'Enter');
      await page.locator('.top > .toast').waitFor();
      assert.deepEqual(await inSight(), before, `scrolled ${y}px`);
      await page.locator('.top > .toast .x').click();
    }
  });

  it("the reports' heading stays on one line on a wide screen", async () => {
    const page = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }]), {
      context: { viewport: { width: 1920, height: 1080 } },
      tab: '📊 דוחות',
    });
    const lines = await page.locator('.rep .rHead h2').evaluate((h) => {
      const r = document.createRange();
      r.selectNodeContents(h);
      return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size;
    });
    assert.equal(await page.locator('.rep .rHead h2').textContent(), '12 החודשים האחרונים');
    assert.equal(lines, 1);
  });
});
