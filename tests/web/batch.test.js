'use strict';
// The batch pledge sheet as the treasurer fills it after the Sabbath, in Debian's chromium
// against the real host: rows that open by themselves, names checked while typing, the sum line,
// and the recording with its question about new names, down to what reaches the data file.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startSession,
  endSession,
  openWindow,
  stored,
  until,
  shown,
  toast,
  savesQuiet,
} = require('./lib/window');
const { ledger } = require('./lib/core');

const NOW = '2030-03-15T12:00:00';
const NEW_NAME = 'מתפלל חדש, יתווסף לרשימה';

let browser;
let host;

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// One active congregant and one archived; new congregants get 40 a month.
function fixture() {
  return ledger(
    [
      { id: 'moshe', name: 'משה כהן', dues: 50 },
      { id: 'old', name: 'אהרן לוי', arch: true },
    ],
    [],
    { settings: { dues: 40 } },
  );
}

// A window on the batch tab, with the stored ledger read and the clock's date fixed at NOW
// (timers run as usual, so saves go out after their 400 ms).
function sheetOn(h, doc) {
  return openWindow(browser, h, { doc, now: NOW, tab: '🕍 רישום נדרים' });
}

function rows(page) {
  return page.locator('#batchRows .bt');
}
function field(page, i, cls) {
  return rows(page)
    .nth(i)
    .locator('.' + cls);
}

// What the sheet shows: per row its number and its three fields.
function sheet(page) {
  return rows(page).evaluateAll((rs) =>
    rs.map((r) => [
      r.querySelector('.i').textContent,
      ...[...r.querySelectorAll('input')].map((f) => f.value),
    ]),
  );
}

async function fillRows(page, list) {
  for (let i = 0; i < list.length; i++) {
    const [name, amount, detail] = list[i];
    if (name) await field(page, i, 'bN').fill(name);
    if (amount) await field(page, i, 'bA').fill(amount);
    if (detail) await field(page, i, 'bD').fill(detail);
  }
}

function asking(page) {
  return shown(page, 'askDlg');
}

describe('the sheet', () => {
  it('opens rows by itself, numbers them, and moves on with Enter', async () => {
    const page = await sheetOn(host, fixture());
    assert.deepEqual(
      (await sheet(page)).map((r) => r[0]),
      ['1', '2', '3', '4', '5'],
    );

    // The fifth of five fills: a sixth waits. Typing on in the fifth opens no seventh.
    await field(page, 4, 'bN').pressSequentially('דוד');
    assert.equal(await rows(page).count(), 6);
    await field(page, 4, 'bA').pressSequentially('18');
    await field(page, 4, 'bD').pressSequentially('שלישי');
    assert.equal(await rows(page).count(), 6);
    // Any field of the last row opens the next one.
    await field(page, 5, 'bD').pressSequentially('x');
    assert.deepEqual(
      (await sheet(page)).map((r) => r[0]),
      ['1', '2', '3', '4', '5', '6', '7'],
    );

    // Enter walks name, amount, detail, then the next row's name; in the sheet's last field it stays.
    function at() {
      return page.evaluate(() => {
        const f = document.activeElement;
        return [
          [...Base.$('batchRows').children].indexOf(f.closest('.bt')),
          f.className.replace(/\s*bad/, ''),
        ];
      });
    }
    await field(page, 0, 'bN').focus();
    const walked = [];
    for (let k = 0; k < 4; k++) {
      await page.keyboard.press('Enter');
      walked.push(await at());
    }
    assert.deepEqual(walked, [
      [0, 'bA'],
      [0, 'bD'],
      [1, 'bN'],
      [1, 'bA'],
    ]);
    await field(page, 6, 'bD').focus();
    await page.keyboard.press('Enter');
    assert.deepEqual(await at(), [6, 'bD']);
    assert.equal(await rows(page).count(), 7, 'Enter adds no row');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('removes rows and renumbers, and empties the only row instead of removing it', async () => {
    const page = await sheetOn(host, fixture());
    await fillRows(page, [
      ['א', '1'],
      ['ב', '2'],
      ['ג', '3'],
    ]);
    await rows(page).nth(1).locator('.bX').click();
    assert.deepEqual((await sheet(page)).slice(0, 2), [
      ['1', 'א', '1', ''],
      ['2', 'ג', '3', ''],
    ]);
    assert.equal(await rows(page).count(), 4);
    // Down to the last row, then that one once more.
    while ((await rows(page).count()) > 1) await rows(page).last().locator('.bX').click();
    assert.deepEqual(await sheet(page), [['1', 'א', '1', '']]);
    await rows(page).first().locator('.bX').click();
    assert.deepEqual(await sheet(page), [['1', '', '', '']]);
    assert.equal(await page.locator('#batchSum').textContent(), '');
    await page.context().close();
  });

  it('marks the names that are not on the list and sums what is typed', async () => {
    const page = await sheetOn(host, fixture());
    const cases = [
      ['', false],
      ['משה כהן', false],
      ['  משה כהן ', false], // blanks around are not part of a name
      ['משה  כהן', true], // two blanks inside differ, until recording cleans them
      ['אהרן לוי', false], // archived, still known
      ['יוסי', true],
    ];
    for (const [i, [name]] of cases.entries()) if (name) await field(page, i, 'bN').fill(name);
    const marks = await rows(page).evaluateAll((rs) =>
      rs.map((r) => {
        const f = r.querySelector('.bN');
        return [f.classList.contains('bad'), f.getAttribute('title')];
      }),
    );
    cases.forEach(([name, fresh], i) =>
      assert.deepEqual(marks[i], [fresh, fresh ? NEW_NAME : null], JSON.stringify(name)),
    );

    // Fixing the name drops the mark and its tooltip.
    await field(page, 3, 'bN').fill('משה כהן');
    assert.deepEqual(await field(page, 3, 'bN').evaluate((f) => [f.className, f.title]), [
      'bN',
      '',
    ]);

    // The sum counts exactly the rows that recording takes: a name and an amount above 0. Every
    // other row with something in it says why beside it.
    await fillRows(page, [
      [null, '100'],
      [null, '1,250 ₪'],
      [null, '-30'],
      [null, 'abc'],
      [null, '0'],
    ]);
    await page.locator('#batchOccasion').focus();
    assert.equal(
      await page.locator('#batchSum').textContent(),
      'נדר אחד · סה״כ 1,250 ₪ · 5 שורות לא יירשמו',
    );
    function whys() {
      return rows(page).evaluateAll((rs) => rs.map((r) => r.querySelector('.bW').textContent));
    }
    const why = await whys();
    assert.deepEqual(why.slice(0, 3), ['חסר שם', '', 'הסכום צריך להיות יותר מ-0']);
    assert.match(why[3], /^הסכום לא מובן/);
    assert.deepEqual(why.slice(4), ['הסכום צריך להיות יותר מ-0', 'חסר סכום', '']);
    // Mended, each row counts, and an amount in letters shows what it reads as.
    await fillRows(page, [
      ['משה כהן'],
      [],
      [null, '30'],
      [null, 'ח״י'],
      [null, '36'],
      [null, '1,000.50'],
    ]);
    await page.locator('#batchOccasion').focus();
    assert.equal(await page.locator('#batchSum').textContent(), '6 נדרים · סה״כ 2,434.50 ₪');
    assert.deepEqual(await whys(), ['', '', '', 'בספרות: 18 ₪', '', '', '']);
    await page.context().close();
  });
});

describe('recording', () => {
  it('asks once about the new names, then records every complete row', async () => {
    const page = await sheetOn(host, fixture());
    await page.locator('#batchOccasion').fill(''); // the occasion the date offers makes way for one typed
    await page.locator('#batchOccasion').pressSequentially('שבת פרשת וישב');
    await page.locator('#batchDate').fill('2030-03-09');
    await fillRows(page, [
      ['יוסי חדש', '50', 'שלישי'],
      ['משה  כהן', '100'],
      ['שרה', '10'],
      ['יוסי חדש', '36', 'רביעי'],
      ['אהרן לוי', '18'],
      ['שמעון', '-20'], // neither counted nor recorded: the save waits until it is mended or removed
      ['רחל', '', 'חסר סכום'],
    ]);
    assert.equal(
      await page.locator('#batchSum').textContent(),
      '5 נדרים · סה״כ 214 ₪ · 2 שורות לא יירשמו',
    );
    await page.click('#batchSave');
    assert.equal(await asking(page), false);
    // The message may come a moment after the click, once the sheet has been checked.
    assert.match(await until(() => toast(page)), /^יש שורות מסומנות/);
    assert.equal(
      await page.evaluate(
        () => document.activeElement.closest('.bt').querySelector('.i').textContent,
      ),
      '6',
    );
    await rows(page).nth(6).locator('.bX').click();
    await rows(page).nth(5).locator('.bX').click();
    assert.equal(await page.locator('#batchSum').textContent(), '5 נדרים · סה״כ 214 ₪');
    const before = await sheet(page);

    await page.click('#batchSave');
    assert.equal(await asking(page), true);
    assert.deepEqual(
      await page.evaluate(() =>
        ['askTitle', 'askText', 'askYes', 'askAlt'].map((id) => Base.$(id).textContent),
      ),
      [
        'להוסיף מתפללים חדשים?',
        'השמות האלה עוד לא ברשימה: יוסי חדש, שרה. מתפלל נוסף עם דמי חבר של 40 ₪ לחודש, ואורח בלי דמי חבר. אם זו טעות כתיב, מתקנים לפני הרישום.',
        '💾 כמתפללים, ולרשום',
        '👤 כאורחים בלי דמי חבר, ולרשום',
      ],
    );
    // Cancelling records nothing and leaves the sheet for correction.
    await page.locator('#askDlg .btn[data-close]').click();
    await savesQuiet(page, 600);
    assert.deepEqual(await sheet(page), before);
    assert.equal(stored(host).entries.length, 0);
    assert.equal(stored(host).settings.occ, 'שבת פרשת וישב', 'the occasion is kept as it is typed');

    await page.click('#batchSave');
    await page.click('#askYes');
    assert.equal(await until(() => toast(page)), '✓ נרשמו 5 נדרים, סה״כ 214 ₪. תזכו למצוות!');

    const d = await until(() => {
      const s = stored(host);
      return s.entries.length ? s : null;
    });
    assert.deepEqual(
      d.members.map((m) => [m.name, m.dues, m.arch]),
      [
        ['משה כהן', 50, false],
        ['אהרן לוי', 0, true],
        ['יוסי חדש', 40, false],
        ['שרה', 40, false],
      ],
    );
    const who = Object.fromEntries(d.members.map((m) => [m.id, m.name]));
    assert.deepEqual(
      d.entries.map((e) => [who[e.member], e.amt, e.note, e.date, e.kind, e.rec, e.method]),
      [
        ['יוסי חדש', 50, 'שבת פרשת וישב · שלישי', '2030-03-09', 'neder', 0, ''],
        ['משה כהן', 100, 'שבת פרשת וישב', '2030-03-09', 'neder', 0, ''],
        ['שרה', 10, 'שבת פרשת וישב', '2030-03-09', 'neder', 0, ''],
        ['יוסי חדש', 36, 'שבת פרשת וישב · רביעי', '2030-03-09', 'neder', 0, ''],
        ['אהרן לוי', 18, 'שבת פרשת וישב', '2030-03-09', 'neder', 0, ''],
      ],
    );

    // Back to five empty rows, same date and occasion; the figures carry the new pledges.
    assert.deepEqual(
      await sheet(page),
      ['1', '2', '3', '4', '5'].map((n) => [n, '', '', '']),
    );
    assert.equal(await page.locator('#batchDate').evaluate((el) => el.value), '2030-03-09');
    assert.equal(await page.locator('#batchOccasion').inputValue(), 'שבת פרשת וישב');
    assert.equal(await page.locator('#batchSum').textContent(), '');
    assert.deepEqual(await page.locator('#cards .card b').allTextContents(), [
      '3',
      '214 ₪ (4)',
      '214 ₪',
      '0 ₪',
    ]);
    assert.deepEqual(page.errors, []);
    await page.context().close();

    // The occasion outlives the window.
    const again = await sheetOn(host);
    assert.equal(await again.locator('#batchOccasion').inputValue(), 'שבת פרשת וישב');
    await again.context().close();
  });

  it('records amounts as people write them, exactly as the sum line counts them, new names as guests when asked', async () => {
    const page = await sheetOn(host, fixture());
    await fillRows(page, [
      ['משה כהן', '\u200F36\u200E'], // pasted from a chat, direction marks and all
      ['יוסי חדש', 'ח״י'],
      ['שרה', '1,000'],
      ['משה כהן', 'ק"ח', 'מפטיר'],
    ]);
    // The row being typed into is not told what it lacks until it is left.
    await field(page, 4, 'bN').fill('דוד');
    assert.equal(await rows(page).nth(4).locator('.bW').textContent(), '');
    assert.equal(
      await page.locator('#batchSum').textContent(),
      '4 נדרים · סה״כ 1,162 ₪ · שורה אחת לא תירשם',
    );
    await page.locator('#batchOccasion').focus();
    assert.equal(await until(() => rows(page).nth(4).locator('.bW').textContent()), 'חסר סכום');
    await rows(page).nth(4).locator('.bX').click();
    assert.equal(await page.locator('#batchSum').textContent(), '4 נדרים · סה״כ 1,162 ₪');
    assert.equal(await rows(page).nth(1).locator('.bW').textContent(), 'בספרות: 18 ₪');
    assert.match(await field(page, 0, 'bA').getAttribute('title'), /ח״י \(18\)/);

    await page.click('#batchSave');
    assert.equal(await asking(page), true);
    await page.click('#askAlt');
    assert.equal(await until(() => toast(page)), '✓ נרשמו 4 נדרים, סה״כ 1,162 ₪. תזכו למצוות!');
    const d = await until(() => {
      const s = stored(host);
      return s.entries.length ? s : null;
    });
    assert.deepEqual(
      d.members.map((m) => [m.name, m.dues]),
      [
        ['משה כהן', 50],
        ['אהרן לוי', 0],
        ['יוסי חדש', 0],
        ['שרה', 0],
      ],
    );
    assert.deepEqual(
      d.entries.map((e) => e.amt),
      [36, 18, 1000, 108],
    );
    await page.context().close();
  });

  it('records known names at once, with the detail alone as note and the Sabbath for a missing date', async () => {
    const page = await sheetOn(host, fixture());
    await page.click('#batchSave');
    assert.equal(await until(() => toast(page)), 'ממלאים לפחות שורה אחת עם שם וסכום.');
    assert.equal(await page.locator('#toast').evaluate((t) => t.classList.contains('bad')), true);

    // A cleared date is the latest Sabbath again (today is Friday 15.3.30); a cleared occasion stays empty.
    await page.locator('#batchDate').fill('');
    assert.equal(await page.locator('#batchDate').evaluate((el) => el.value), '2030-03-09');
    await page.locator('#batchOccasion').fill('');
    await fillRows(page, [
      ['משה כהן', '18', 'שלישי'],
      ['אהרן לוי', '26'],
    ]);
    await page.click('#batchSave');
    assert.equal(await asking(page), false);
    assert.equal(await until(() => toast(page)), '✓ נרשמו 2 נדרים, סה״כ 44 ₪. תזכו למצוות!');
    const d = await until(() => {
      const s = stored(host);
      return s.entries.length ? s : null;
    });
    assert.deepEqual(
      d.entries.map((e) => [e.member, e.amt, e.note, e.date]),
      [
        ['moshe', 18, 'שלישי', '2030-03-09'],
        ['old', 26, '', '2030-03-09'],
      ],
    );
    assert.equal(d.members.length, 2);
    assert.equal(await page.locator('#batchDate').evaluate((el) => el.value), '2030-03-09');
    await page.context().close();
  });
});
