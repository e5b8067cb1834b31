'use strict';
// Names finding their congregant, in Debian's chromium against the real host: the congregants a
// name typed in the batch sheet may mean, taken by click or keyboard; the question at recording
// that offers them first; the list sorted by surname in either name order; and an import that
// joins first names and surnames in the ledger's order.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  startSession,
  endSession,
  openWindow,
  stored,
  until,
  shown,
  toast,
} = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const NOW = '2030-03-15T12:00:00';
const SHOTS = process.env.SHOTS || '';

let browser;
let host;

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// Surname first, as many lists are kept; one Cohen, one Birnbaum.
function fixture(order = 'last') {
  return ledger(
    [
      { id: 'levi', name: 'לוי יצחק', seat: '12' },
      { id: 'cohen', name: 'כהן משה', phone: '050-1234567' },
      { id: 'birn', name: 'בירנבאום שרה' },
      { id: 'stern', name: 'שטרן יעקב' },
    ],
    [],
    { settings: { dues: 40, nameOrder: order } },
  );
}

function sheetOn(doc) {
  return openWindow(browser, host, { doc, now: NOW, tab: '🕍 רישום נדרים' });
}
function row(page, i) {
  return page.locator('#batchRows .bt').nth(i);
}
function offered(page, i) {
  return row(page, i)
    .locator('.bS:not([hidden]) .bP')
    .evaluateAll((bs) => bs.map((b) => b.dataset.n));
}
function shot(page, name) {
  return SHOTS && page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

// The stored pledges once as many as want have been saved: [congregant's name, amount].
async function pledges(want) {
  const d = await until(() => {
    const s = stored(host);
    return s.entries.length >= want ? s : null;
  });
  const who = Object.fromEntries(d.members.map((m) => [m.id, m.name]));
  return {
    members: d.members.map((m) => m.name),
    entries: d.entries.map((e) => [who[e.member], e.amt]),
  };
}

describe('a name typed in the batch sheet', () => {
  it('shows under its row the congregants it may mean, and a click or the keyboard takes one', async () => {
    const page = await sheetOn(fixture());
    const cases = [
      ['יצחק לוי', ['לוי יצחק']],
      ['כהן', ['כהן משה']],
      ['בירנבום', ['בירנבאום שרה']],
      ['זלמנוביץ', []],
    ];
    for (let i = 0; i < cases.length; i++) {
      await row(page, i).locator('.bN').pressSequentially(cases[i][0]);
      assert.deepEqual(
        await until(async () => {
          const got = await offered(page, i);
          return got.length === cases[i][1].length ? got : null;
        }),
        cases[i][1],
        cases[i][0],
      );
    }
    await shot(page, 'names-offered');
    // A click takes the first; the amount field takes the typing on.
    await row(page, 0).locator('.bP').click();
    assert.equal(await row(page, 0).locator('.bN').inputValue(), 'לוי יצחק');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('bA')), true);
    assert.deepEqual(await offered(page, 0), []);
    assert.equal(await row(page, 0).locator('.bN.bad').count(), 0);
    await page.keyboard.type('180');
    // Down from the name to the offer, Enter takes it.
    await row(page, 1).locator('.bN').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.n), 'כהן משה');
    await page.keyboard.press('Enter');
    assert.equal(await row(page, 1).locator('.bN').inputValue(), 'כהן משה');
    await page.keyboard.type('36');
    await row(page, 2).locator('.bN').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.keyboard.type('18');
    await row(page, 3).locator('.bN').fill('');

    await page.click('#batchSave');
    assert.equal(await until(() => toast(page)), '✓ נרשמו 3 נדרים, סה״כ 234 ₪. תזכו למצוות!');
    const d = await pledges(3);
    assert.deepEqual(d.members, ['לוי יצחק', 'כהן משה', 'בירנבאום שרה', 'שטרן יעקב'], 'nobody new');
    assert.deepEqual(d.entries, [
      ['לוי יצחק', 180],
      ['כהן משה', 36],
      ['בירנבאום שרה', 18],
    ]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('is asked about at recording with its likely congregants first, and Enter makes no double of a name', async () => {
    const doc = fixture();
    // Two Cohens: "כהן" alone tells them apart no more, and starts on a new congregant.
    doc.members.push(Core.member({ id: 'cohen2', name: 'כהן אהרן', seat: '7' }));
    const page = await sheetOn(doc);
    const typed = [
      ['יצחק לוי', '180'],
      ['כהן', '36'],
      ['בירנבום', '18'],
      ['זלמנוביץ', '5'],
      ['יצחק לוי', '10'],
    ];
    for (let i = 0; i < typed.length; i++) {
      await row(page, i).locator('.bN').fill(typed[i][0]);
      await row(page, i).locator('.bA').fill(typed[i][1]);
    }
    await page.click('#batchSave');
    assert.equal(await until(() => shown(page, 'newNamesDlg')), true);
    assert.equal(await shown(page, 'askDlg'), false);
    const choices = await page
      .locator('#newNamesList fieldset')
      .evaluateAll((sets) =>
        sets.map((s) => [
          s.querySelector('legend').textContent,
          [...s.querySelectorAll('label')].map(
            (l) => (l.querySelector('input').checked ? '* ' : '') + l.textContent,
          ),
        ]),
      );
    assert.deepEqual(choices, [
      [
        '"יצחק לוי"',
        [
          '* לוי יצחק כבר ברשימה · מקום 12',
          '➕ מתפלל חדש עם דמי חבר של 40 ₪ לחודש',
          '👤 אורח בלי דמי חבר',
        ],
      ],
      [
        '"כהן"',
        [
          'כהן משה כבר ברשימה · 050-1234567',
          'כהן אהרן כבר ברשימה · מקום 7',
          '* ➕ מתפלל חדש עם דמי חבר של 40 ₪ לחודש',
          '👤 אורח בלי דמי חבר',
        ],
      ],
      [
        '"בירנבום"',
        [
          '* בירנבאום שרה כבר ברשימה',
          '➕ מתפלל חדש עם דמי חבר של 40 ₪ לחודש',
          '👤 אורח בלי דמי חבר',
        ],
      ],
      ['"זלמנוביץ"', ['* ➕ מתפלל חדש עם דמי חבר של 40 ₪ לחודש', '👤 אורח בלי דמי חבר']],
    ]);
    await shot(page, 'names-question');
    // The keyboard starts on the first name's choice; Tab goes to the next name's, the arrows
    // take the second Cohen; then Enter gives the main answer.
    function at() {
      return page.evaluate(() => document.activeElement.value);
    }
    assert.equal(await until(async () => (await at()) === 'clevi'), true);
    await page.keyboard.press('Tab');
    assert.equal(await at(), 'new');
    await page.keyboard.press('ArrowUp');
    assert.equal(await at(), 'ccohen2');
    await page.keyboard.press('Enter');
    assert.equal(await until(() => toast(page)), '✓ נרשמו 5 נדרים, סה״כ 249 ₪. תזכו למצוות!');
    const d = await pledges(5);
    assert.deepEqual(d.members, [
      'לוי יצחק',
      'כהן משה',
      'בירנבאום שרה',
      'שטרן יעקב',
      'כהן אהרן',
      'זלמנוביץ',
    ]);
    assert.deepEqual(d.entries, [
      ['לוי יצחק', 180],
      ['כהן אהרן', 36],
      ['בירנבאום שרה', 18],
      ['זלמנוביץ', 5],
      ['לוי יצחק', 10],
    ]);
    assert.equal(stored(host).members.find((m) => m.name === 'זלמנוביץ').dues, 40);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('as a guest, or cancelled for correction, as chosen in the question', async () => {
    const page = await sheetOn(fixture());
    await row(page, 0).locator('.bN').fill('בירנבום');
    await row(page, 0).locator('.bA').fill('18');
    await page.click('#batchSave');
    assert.equal(await until(() => shown(page, 'newNamesDlg')), true);
    await page.locator('#newNamesDlg .btn[data-close]').click();
    assert.equal(await shown(page, 'newNamesDlg'), false);
    assert.equal(
      await row(page, 0).locator('.bN').inputValue(),
      'בירנבום',
      'the sheet stays for correction',
    );
    await page.click('#batchSave');
    await page.locator('#newNamesList label', { hasText: 'אורח' }).click();
    await page.click('#newNamesYes');
    const d = await pledges(1);
    assert.deepEqual(d.entries, [['בירנבום', 18]]);
    assert.equal(stored(host).members.find((m) => m.name === 'בירנבום').dues, 0);
    await page.context().close();
  });
});

describe('the name order', () => {
  function names(page) {
    return page.locator('#list .ci b').allTextContents();
  }

  it('sorts the list by surname either way, and is chosen in the settings', async () => {
    const d = ledger(
      ['משה כהן', 'אבי לוי', 'דוד אברמוב', 'רבקה כהן', 'אליהו'].map((name) => ({ name })),
      [],
      { settings: { nameOrder: 'first' } },
    );
    const page = await openWindow(browser, host, { doc: d, now: NOW });
    assert.deepEqual(await names(page), ['דוד אברמוב', 'אליהו', 'משה כהן', 'רבקה כהן', 'אבי לוי']);
    await page.click('#settingsBtn');
    assert.equal(await page.locator('#settingsNameOrder').inputValue(), 'first');
    assert.deepEqual(await page.locator('#settingsNameOrder option').allTextContents(), [
      'שם משפחה ואז שם פרטי',
      'שם פרטי ואז שם משפחה',
    ]);
    await page.selectOption('#settingsNameOrder', 'last');
    await shot(page, 'names-settings');
    await page.keyboard.press('Escape');
    // Surname first now: the first word is the surname.
    assert.deepEqual(await names(page), ['אבי לוי', 'אליהו', 'דוד אברמוב', 'משה כהן', 'רבקה כהן']);
    assert.equal(await until(() => stored(host).settings.nameOrder === 'last'), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('is guessed from the names of a ledger that has none, and an import joins its columns in it', async () => {
    const d = ledger(['לוי יצחק', 'כהן משה', 'פרידמן שרה'].map((name) => ({ name })));
    delete d.settings.nameOrder;
    const page = await openWindow(browser, host, { doc: d, now: NOW });
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'names-'));
    const file = path.join(dir, 'list.csv');
    fs.writeFileSync(file, 'שם פרטי,שם משפחה,טלפון\r\nאברהם,רוזן,050-7654321\r\nיצחק,לוי,\r\n');
    await page.setInputFiles('#importPick', file);
    await page.locator('#importDlg').waitFor();
    await page.click('#importGo');
    assert.equal(await until(() => stored(host).members.length === 4), true);
    assert.deepEqual(
      stored(host).members.map((m) => m.name),
      ['לוי יצחק', 'כהן משה', 'פרידמן שרה', 'רוזן אברהם'],
    );
    fs.rmSync(dir, { recursive: true, force: true });
    assert.equal(stored(host).settings.nameOrder, 'last');
    await page.click('#settingsBtn');
    assert.equal(await page.locator('#settingsNameOrder').inputValue(), 'last');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
