'use strict';
// The window's flow as a treasurer meets it by keyboard and by eye: the list as one tab stop,
// Enter in the search, the quick entry's kind and corrections, duplicates, the note, the
// editor's receipt, the WhatsApp button, the header, counts in words, and where messages stand.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, until, toast, savedAfter } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const t = hostPerTest(undefined, { bodies: true });

function focusedC(page) {
  return page.evaluate(() => document.activeElement.dataset.c || document.activeElement.id);
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

describe('the list by keyboard', () => {
  it('is one tab stop, walked by the arrow keys, and Enter in the search opens the first found', async () => {
    const many = ledger(
      Array.from({ length: 300 }, (_, i) => ({
        id: 'm' + i,
        name: 'מתפלל ' + String(i).padStart(3, '0'),
      })),
    );
    const page = await t.window(many);
    assert.equal(await page.locator('#list .ci[tabindex="0"]').count(), 1);
    await page.focus('#sort');
    await page.keyboard.press('Tab');
    assert.equal(await focusedC(page), 'm0');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedC(page), 'm2');
    // One more Tab leaves the list for the card, not the next congregant.
    await page.keyboard.press('Tab');
    assert.notEqual((await focusedC(page)).slice(0, 1), 'm');
    // Back into the list: on the one left, the only stop.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedC(page), 'm2');
    assert.deepEqual(
      await page.locator('#list .ci[tabindex="0"]').evaluateAll((b) => b.map((x) => x.dataset.c)),
      ['m2'],
    );

    // Scrolled far down, Enter in the search opens the first that matches, not the first drawn.
    await page.locator('#list').evaluate((l) => (l.scrollTop = l.scrollHeight));
    await until(
      async () => (await page.locator('#list .ci', { hasText: 'מתפלל 299' }).count()) > 0,
    );
    await page.focus('#memberSearch');
    await page.keyboard.press('Enter');
    await page.locator('#main h2', { hasText: 'מתפלל 000' }).waitFor();
    await page.fill('#memberSearch', '15');
    await page.press('#memberSearch', 'Enter');
    await page.locator('#main h2', { hasText: 'מתפלל 015' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'quickAmount');
    assert.deepEqual(page.errors, []);
  });
});

describe('the quick entry', () => {
  it('keeps its kind until the card changes, and takes a correction with its sign', async () => {
    const page = await t.window(
      ledger(
        [
          { id: 'a', name: 'אבי כהן' },
          { id: 'b', name: 'בני לוי' },
        ],
        [{ member: 'a', amt: 100 }],
      ),
    );
    await openCard(page, 'אבי כהן');
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '10');
    await page.press('#quickAmount', 'Enter');
    assert.equal(await until(async () => (await page.inputValue('#quickAmount')) === ''), true);
    assert.equal(await page.inputValue('#quickKind'), 'pay');
    // A minus anywhere but in a correction says what it would mean.
    await page.fill('#quickAmount', '-10');
    await page.press('#quickAmount', 'Enter');
    assert.match(await toast(page), /מינוס.*"תיקון"/);
    await page.selectOption('#quickKind', 'adj');
    await page.fill('#quickAmount', '-10');
    const n = page.saves.length;
    await page.press('#quickAmount', 'Enter');
    assert.equal(await toast(page), '✓ נרשם תיקון של −10 ₪. יתרה: 80 ₪.');
    const e = (await savedAfter(page, n)).entries.at(-1);
    assert.deepEqual([e.kind, e.amt], ['adj', -10]);
    // On the card, a correction is no payment: it stands signed in the charges' column.
    const cells = await page.locator('#main tbody tr').first().locator('td').allTextContents();
    assert.deepEqual(cells.slice(2, 5), ['−10 ₪', '', '80 ₪']);
    assert.match(cells[1], /תיקון/);
    await openCard(page, 'בני לוי');
    assert.equal(await page.inputValue('#quickKind'), 'neder');
    assert.deepEqual(page.errors, []);
  });

  it('gives every field room at 1280 px by wrapping the row', async () => {
    const page = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }]), {
      context: { viewport: { width: 1280, height: 720 } },
    });
    await openCard(page, 'אבי כהן');
    const widths = await page.$$eval('#quickAdd input, #quickAdd select', (els) =>
      els.map((el) => [el.id, el.getBoundingClientRect().width]),
    );
    for (const [id, w] of widths) assert.ok(w >= 120, id + ' is ' + w + ' px wide');
  });
});

describe('date fields', () => {
  it('show and take day.month.year whatever the system language, and refuse a day the calendar lacks', async () => {
    const page = await t.window(
      ledger(
        [{ id: 'a', name: 'אבי כהן' }],
        [{ id: 'x', member: 'a', amt: 10, date: '2026-03-07' }],
      ),
      {
        context: { locale: 'en-US' },
      },
    );
    await openCard(page, 'אבי כהן');
    function shown(sel) {
      return page.$eval(sel, (el) => HTMLInputElement.prototype.__lookupGetter__('value').call(el));
    }
    const [y, m, d] = Core.today().split('-');
    assert.equal(await shown('#quickDate'), d + '.' + m + '.' + y);
    for (const [typed, iso] of [
      ['5.1.2027', '2027-01-05'],
      ['05/01/27', '2027-01-05'],
      ['2027-01-05', '2027-01-05'],
      ['31.02.2026', ''],
    ]) {
      await page.fill('#quickDate', typed);
      assert.equal(await page.locator('#quickDate').evaluate((el) => el.value), iso, typed);
    }
    // A day that is not is marked and said, and nothing is recorded.
    await page.locator('#quickDate').blur();
    assert.equal(await page.locator('#quickDate.bad').count(), 1);
    await page.fill('#quickAmount', '18');
    await page.press('#quickAmount', 'Enter');
    assert.match(await toast(page), /^התאריך לא מובן/);
    await page.fill('#quickDate', '5.1.2027');
    await page.locator('#quickDate').blur();
    assert.equal(await shown('#quickDate'), '05.01.2027');
    const n = page.saves.length;
    await page.press('#quickAmount', 'Enter');
    assert.equal((await savedAfter(page, n)).entries.at(-1).date, '2027-01-05');
    // The editor shows an entry's date the same way.
    await page.locator('#main [data-t="x"]').click();
    assert.equal(await shown('#entryDate'), '07.03.2026');
    assert.deepEqual(page.errors, []);
  });
});

describe('duplicates', () => {
  it('warns of a second congregant of the same name or seat, and the sheet says whom a name charges', async () => {
    const page = await t.window(
      ledger([
        { id: 'a', name: 'משה כהן', seat: '7א' },
        { id: 'b', name: 'דוד לוי' },
      ]),
    );
    await openCard(page, 'דוד לוי');
    await page.fill('#detailSeat', '7א');
    await page.press('#detailSeat', 'Tab');
    await page.locator('#toastText', { hasText: 'מקום 7א' }).waitFor();
    assert.equal(await toast(page), 'שימו לב: מקום 7א כבר רשום אצל משה כהן.');
    await page.fill('#detailName', 'משה כהן');
    await page.press('#detailName', 'Tab');
    await page.locator('#toastText', { hasText: 'בשם משה כהן' }).waitFor();
    assert.match(await toast(page), /^שימו לב: כבר יש מתפלל בשם משה כהן\./);
    // The search finds both by the seat's beginning, and either word order.
    await page.fill('#memberSearch', '7');
    assert.equal(await page.locator('#list .ci').count(), 2);
    await page.fill('#memberSearch', 'כהן משה');
    assert.equal(await page.locator('#list .ci').count(), 2);
    await page.locator('.tabs [role=tab]', { hasText: '🕍 רישום נדרים' }).click();
    await page.locator('#batchRows .bt .bN').first().fill('משה כהן');
    await page.locator('#batchRows .bt .bA').first().fill('18');
    assert.equal(
      await page.locator('#batchRows .bt .bW').first().textContent(),
      'יש 2 מתפללים בשם הזה. הנדר יירשם למי שבמקום 7א.',
    );
    assert.deepEqual(page.errors, []);
  });
});

describe('the card', () => {
  it('keeps a note of two lines through an edit', async () => {
    const page = await t.window(
      ledger([{ id: 'a', name: 'אבי כהן', note: 'שורה אחת\nשורה שנייה' }]),
    );
    await openCard(page, 'אבי כהן');
    assert.equal(await page.inputValue('#detailNote'), 'שורה אחת\nשורה שנייה');
    await page.locator('#detailNote').press('Control+End');
    await page.keyboard.type(' ועוד');
    const n = page.saves.length;
    await page.locator('#detailName').focus();
    assert.equal((await savedAfter(page, n)).members[0].note, 'שורה אחת\nשורה שנייה ועוד');
  });

  it('prints a receipt of what the editor shows, saved', async () => {
    const doc = ledger(
      [{ id: 'a', name: 'אבי כהן' }],
      [{ id: 'p', member: 'a', kind: 'pay', amt: 50, rec: 3 }],
    );
    doc.settings.rec = 4;
    const page = await t.window(doc);
    await openCard(page, 'אבי כהן');
    await page.locator('#main [data-t="p"]').click();
    await page.fill('#entryAmount', '70');
    const n = page.saves.length;
    await page.click('#entryReceipt');
    assert.equal(await page.locator('#askText').textContent(), '70 ₪ מאת אבי כהן.');
    const p = (await savedAfter(page, n)).entries[0];
    assert.deepEqual([p.amt, p.rec], [70, 3]);
  });

  it('says why the WhatsApp button is off, and that WhatsApp opened, for whom', async () => {
    const page = await t.window(
      ledger(
        [
          { id: 'a', name: 'אבי', phone: 'אין' },
          { id: 'b', name: 'בני', phone: '' },
          { id: 'c', name: 'גדי', phone: '050-1234567' },
          { id: 'd', name: 'דן', phone: '050-7654321' },
        ],
        [
          { member: 'a', amt: 10 },
          { member: 'b', amt: 10 },
          { member: 'd', amt: 10 },
        ],
      ),
    );
    for (const [name, why] of [
      ['אבי', 'במספר הטלפון אין ספרות שאפשר לחייג'],
      ['בני', 'אין טלפון'],
      ['גדי', 'אין יתרה לתשלום'],
    ]) {
      await openCard(page, name);
      assert.equal(await page.getAttribute('#cardWhatsapp', 'title'), why, name);
    }
    await openCard(page, 'דן');
    await page.click('#cardWhatsapp');
    assert.equal(await until(() => toast(page)), '📱 וואטסאפ נפתח עם תזכורת לדן. שולחים אותה שם.');
  });
});

describe('the shell', () => {
  it('shows the synagogue in the header, empties the reminder into its usual text and counts one in the singular', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }], [{ member: 'a', amt: 10 }]);
    const page = await t.window(doc);
    assert.equal(await page.isVisible('#shulName'), false);
    await page.click('#settingsBtn');
    await page.fill('#settingsName', 'אהל משה');
    assert.equal(await page.textContent('#shulName'), 'אהל משה');
    const n = page.saves.length;
    await page.fill('#settingsMessage', '   ');
    assert.equal((await savedAfter(page, n)).settings.msg, Core.blank().settings.msg);
    await page.click('#settingsDlg [data-close]');
    assert.equal(await page.textContent('#memberCount'), 'מתפלל אחד');
  });

  it('puts a message in front of the dialog on top, where Tab reaches it, and names the real export folder', async () => {
    const page = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }]));
    await page.click('#backupBtn');
    await page.click('#backupSave');
    assert.match(
      await until(() => toast(page)),
      /^קובץ הגיבוי נשמר בתיקייה "\u2068[^"]+\u2069"\.$/,
    );
    const tip = await page.getAttribute('#toastText', 'title');
    assert.match(tip, /[\\/]גיבוי [^\\/]+$/);
    const shown = (await toast(page)).match(/\u2068(.+)\u2069/)[1];
    assert.ok(
      tip.replace(/\\/g, '/').includes('/' + shown.replace(/\\/g, '/') + '/'),
      shown + ' in ' + tip,
    );
    assert.equal(await page.evaluate(() => Base.$('backupDlg').contains(Base.$('toast'))), true);
    // The button is reached by a click and by Tab, inside the dialog's trap.
    await page.focus('#backupOpen');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '📁 לתיקייה');
    await page.locator('#toastBtns button', { hasText: '📁 לתיקייה' }).click({ trial: true });
    // Closing the dialog leaves the message standing, in the header now.
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#backupDlg'), false);
    assert.equal(
      await page.evaluate(() => document.querySelector('.top').contains(Base.$('toast'))),
      true,
    );
    assert.deepEqual(page.errors, []);
  });
});
