'use strict';
// The Hebrew calendar in the window, in Debian's chromium against the real host: the batch
// sheet's date and occasion offered from the calendar, Hebrew dates on the card, the calendar
// settings, the reports by Hebrew months, and yahrzeits from the card to the week's list, its
// printout and its WhatsApp message.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, openWindow, stored, until, toast } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const t = hostPerTest();

const MONDAY = '2026-12-07T12:00:00'; // after the Sabbath of 5.12.26, 25 Kislev: וישב and Hanukkah

// The one congregant's ledger, then what fn adds to it.
function fixture(fn) {
  const d = ledger([{ id: 'moshe', name: 'משה כהן', phone: '050-1234567' }]);
  if (fn) fn(d);
  return d;
}

function occ(page) {
  return page.locator('#batchOccasion').inputValue();
}
function date(page) {
  return page.locator('#batchDate').evaluate((el) => el.value);
} // the ISO date the code reads

describe('the batch sheet', () => {
  it("starts at the latest Sabbath with its occasion, and not with last week's occasion", async () => {
    // A document from before: last week's occasion, typed with no date of its own.
    const page = await t.window(
      fixture((d) => (d.settings.occ = 'שבת פרשת וישלח')),
      { now: MONDAY, tab: '🕍 רישום נדרים' },
    );
    assert.equal(await date(page), '2026-12-05');
    assert.equal(await occ(page), 'שבת פרשת וישב · חנוכה');
    assert.equal(await page.locator('#batchHebrew').textContent(), 'כ״ה בכסלו תשפ״ז');
    assert.equal(
      await page.locator('#batchOccasionHint').textContent(),
      'לפי הלוח העברי. אפשר לשנות.',
    );
    assert.deepEqual(page.errors, []);
  });

  it('keeps a typed occasion for its date, and offers the occasion of a date chosen', async () => {
    let page = await t.window(fixture(), { now: MONDAY, tab: '🕍 רישום נדרים' });
    await page.locator('#batchOccasion').fill('שבת חתן · פרשת וישב');
    assert.equal(await page.locator('#batchOccasionHint').textContent(), '', 'typed, not offered');
    await until(() => stored(t.host).settings.occd === '2026-12-05');
    assert.equal(stored(t.host).settings.occ, 'שבת חתן · פרשת וישב');
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.locator('.tabs [role=tab]', { hasText: 'רישום נדרים' }).click();
    assert.equal(await occ(page), 'שבת חתן · פרשת וישב', 'kept across redraws');

    // Another date offers its own occasion; coming back finds the typed one.
    const cases = [
      ['2026-10-03', 'שמחת תורה'],
      ['2026-09-19', 'שבת שובה · פרשת האזינו'],
      ['2026-12-08', 'חנוכה'],
      ['2026-12-05', 'שבת חתן · פרשת וישב'],
    ];
    for (const [k, want] of cases) {
      await page.locator('#batchDate').fill(k);
      assert.equal(await occ(page), want, k);
    }
    // Recording on a festival day uses the occasion offered.
    await page.locator('#batchDate').fill('2026-10-03');
    await page.locator('#batchRows .bN').first().fill('משה כהן');
    await page.locator('#batchRows .bA').first().fill('180');
    await page.locator('#batchRows .bD').first().fill('חתן תורה');
    await page.click('#batchSave');
    assert.equal(await toast(page), '✓ נרשם נדר אחד, סה״כ 180 ₪. תזכו למצוות!');
    const e = await until(() => stored(t.host).entries[0]);
    assert.deepEqual([e.date, e.note], ['2026-10-03', 'שמחת תורה · חתן תורה']);
    await page.context().close();

    // Reopened, the sheet starts again at the latest Sabbath with the occasion typed for it.
    page = await openWindow(t.browser, t.host, { now: MONDAY, tab: '🕍 רישום נדרים' });
    assert.deepEqual([await date(page), await occ(page)], ['2026-12-05', 'שבת חתן · פרשת וישב']);
    await page.context().close();
  });

  it('starts today on a Sabbath or a festival, by the readings of the place the settings name', async () => {
    const cases = [
      ['2026-12-19T20:00:00', true, '2026-12-19', 'שבת פרשת ויגש'],
      ['2026-10-04T09:00:00', false, '2026-10-04', 'שמחת תורה'], // abroad, the day after Shemini Atzeret
      ['2026-10-04T09:00:00', true, '2026-10-03', 'שמחת תורה'],
      ['2018-04-08T09:00:00', false, '2018-04-07', 'אחרון של פסח'],
    ];
    for (const [now, il, wantDate, wantOcc] of cases) {
      const page = await t.window(
        fixture((d) => (d.settings.il = il)),
        { now, tab: '🕍 רישום נדרים' },
      );
      assert.deepEqual([await date(page), await occ(page)], [wantDate, wantOcc], `${now} ${il}`);
      await page.context().close();
      await t.host.stop();
    }
  });
});

describe('Hebrew dates and the calendar settings', () => {
  it('the card shows the Hebrew date beside the civil one, as the settings choose', async () => {
    const page = await t.window(
      fixture((d) => {
        d.entries.push(
          Core.entry({ member: 'moshe', date: '2026-12-05', amt: 36, note: 'שבת פרשת וישב' }),
        );
        d.cur = 'moshe';
      }),
      { now: MONDAY },
    );
    function cell() {
      return page.locator('#main .ents tbody tr td.dt').first().innerText();
    }
    assert.equal(await cell(), '5.12.26\nכ״ה בכסלו תשפ״ז');
    await page.click('#settingsBtn');
    const cases = [
      ['heb', 'כ״ה בכסלו תשפ״ז\n5.12.26'],
      ['civil', '5.12.26'],
      ['both', '5.12.26\nכ״ה בכסלו תשפ״ז'],
    ];
    for (const [mode, want] of cases) {
      await page.locator('#settingsHebrewDates').selectOption(mode);
      await until(async () => (await cell()) === want);
      assert.equal(await cell(), want, mode);
    }
    await page.locator('#settingsHebrewDates').selectOption('heb');
    await page.locator('#settingsIsrael').selectOption('out');
    await page.locator('#settingsHebrewYears').check();
    await page.locator('#settingsYahrzeitMessage').fill('{נפטר} ב{תאריך}');
    const s = await until(() => {
      const x = stored(t.host).settings;
      return x.ymsg === '{נפטר} ב{תאריך}' ? x : null;
    });
    assert.deepEqual([s.hd, s.il, s.hy], ['heb', false, true]);
    // The row keeps one height: the list of a long account is laid out by it.
    assert.equal(
      await page
        .locator('#main .ents tbody tr')
        .first()
        .evaluate((r) => r.getBoundingClientRect().height),
      38,
    );
    assert.deepEqual(page.errors, []);
  });

  it('the reports count Hebrew months, and the year from Rosh Hashanah', async () => {
    const page = await t.window(
      fixture((d) => {
        d.settings.hy = true;
        d.members.push(Core.member({ id: 'aaron', name: 'אהרן לוי' }));
        d.entries.push(
          Core.entry({ member: 'moshe', date: '2026-12-05', amt: 36 }), // Kislev 5787
          Core.entry({ member: 'aaron', date: '2026-09-20', amt: 100 }), // Tishrei 5787
          Core.entry({ member: 'moshe', date: '2026-09-10', amt: 500 }), // Elul 5786: before this year
        );
      }),
      { now: MONDAY, tab: '📊 דוחות' },
    );
    const bars = await page
      .locator('#bars .br')
      .evaluateAll((rs) => rs.map((r) => [r.children[0].textContent, r.children[2].textContent]));
    assert.equal(bars.length, 12);
    assert.deepEqual(bars.slice(-4), [
      ['אלול תשפ״ו', 'חיובים 500 ₪'],
      ['תשרי תשפ״ז', 'חיובים 100 ₪'],
      ['חשוון תשפ״ז', 'חיובים 0 ₪'],
      ['כסלו תשפ״ז', 'חיובים 36 ₪'],
    ]);
    assert.equal(
      await page.locator('#topGiversTitle').textContent(),
      '⭐ הכי הרבה נדרים וחיובים השנה (תשפ״ז, מראש השנה)',
    );
    assert.deepEqual(await page.locator('#topGivers tr').allInnerTexts(), [
      '1\tאהרן לוי\t100 ₪',
      '2\tמשה כהן\t36 ₪',
    ]);
    assert.deepEqual(page.errors, []);
  });
});

describe('yahrzeits', () => {
  it("from the card to the week's list, its message and its printout", async () => {
    const page = await t.window(
      fixture((d) => {
        d.cur = 'moshe';
        d.settings.name = 'אוהל משה';
      }),
      { now: MONDAY },
    );
    assert.match(
      await page.locator('#cardYahrzeit').innerText(),
      /^🕯️ אזכרות\n➕ אזכרה\s+עוד לא נרשמו אזכרות.$/,
    );

    // By a civil date after sunset: the next Hebrew day is kept.
    await page.click('#yahrzeitAdd');
    await page.locator('#yahrzeitName').fill('אברהם');
    await page.locator('#yahrzeitParent').fill('יצחק');
    await page.locator('#yahrzeitRelation').fill('אב');
    await page.locator('#yahrzeitDate').fill('2025-12-18');
    await page.locator('#yahrzeitEvening').check();
    assert.equal(
      await page.locator('#yahrzeitPreview').textContent(),
      'נפטר/ה בכ״ט בכסלו תשפ״ו · יום השנה הבא: כ״ט בכסלו תשפ״ז, יום רביעי 9.12.26',
    );
    await page.click('#yahrzeitSave');
    // By a Hebrew date: Adar of a common year.
    await page.click('#yahrzeitAdd');
    await page.locator('#yahrzeitName').fill('שרה');
    await page.locator('#yahrzeitOf').selectOption('בת');
    await page.locator('#yahrzeitParent').fill('יעקב');
    await page.locator('input[name="yBy"][value="heb"]').check({ force: true });
    await page.locator('#yahrzeitHebrewYear').fill('5785');
    await page.locator('#yahrzeitHebrewMonth').selectOption('7');
    await page.locator('#yahrzeitHebrewDay').selectOption('14');
    await page.click('#yahrzeitSave');
    const yz = await until(() => (stored(t.host).yz.length === 2 ? stored(t.host).yz : null));
    assert.deepEqual(
      yz.map((r) => [r.member, r.name, r.of, r.parent, r.rel, r.date, r.eve, r.hy, r.hm, r.hd]),
      [
        ['moshe', 'אברהם', 'בן', 'יצחק', 'אב', '2025-12-18', true, 5786, 3, 29],
        ['moshe', 'שרה', 'בת', 'יעקב', '', '', false, 5785, 7, 14],
      ],
    );
    const items = await page.locator('#cardYahrzeit li').allInnerTexts();
    assert.match(
      items[0],
      /אברהם בן יצחק[\s\S]*אב[\s\S]*נפטר\/ה כ״ט בכסלו תשפ״ו \(18\.12\.25, אחרי השקיעה\)[\s\S]*יום השנה: כ״ט בכסלו תשפ״ז, 9\.12\.26/,
    );
    // 5787 is a leap year: Adar of a common year falls in Adar I.
    assert.match(
      items[1],
      /שרה בת יעקב[\s\S]*נפטר\/ה י״ד באדר תשפ״ה[\s\S]*יום השנה: י״ד באדר א׳ תשפ״ז, 21\.2\.27/,
    );

    // The week's list: up to the Sabbath of 12.12.26 and the week after it.
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    assert.equal(await page.locator('#yahrzeitWeekSpan').textContent(), '7.12.26–18.12.26');
    assert.deepEqual(await page.locator('#yahrzeitWeek h3').allTextContents(), [
      'עד השבת, ב׳ בטבת תשפ״ז (12.12.26)',
    ]);
    assert.deepEqual(await page.locator('#yahrzeitWeek tr').allInnerTexts(), [
      'כ״ט בכסלו תשפ״ז\tיום רביעי 9.12.26\tאברהם בן יצחק (אב)\tמשה כהן\t📱',
    ]);

    // Its message, through the reminder link, in the settings' wording.
    const before = t.host.calls('xdg-open').length;
    await page.click('#yahrzeitWeek [data-yw]');
    const args = await until(() => t.host.calls('xdg-open')[before]);
    const m = /^https:\/\/[^?]+\/972501234567\?text=([^&#]*)$/.exec(args[0]);
    assert.ok(m, args[0]);
    assert.equal(
      decodeURIComponent(m[1]),
      'שלום משה כהן, תזכורת מבית הכנסת: יום השנה לאברהם בן יצחק יחול בכ״ט בכסלו תשפ״ז, יום רביעי 9.12.26. אוהל משה',
    );

    // Its printout, through the kit page.
    await page.click('#yahrzeitWeekPrint');
    await page.click('#askYes');
    const kit = await until(() => t.host.calls('browser').find((a) => a[0].includes('/kit?')));
    const sheet = await page.context().newPage();
    await sheet.goto(kit[0].slice('--app='.length).replace('auto=1&', ''));
    assert.equal(await sheet.title(), 'אזכרות השבוע');
    assert.deepEqual(await sheet.locator('tbody tr').first().locator('td').allInnerTexts(), [
      'כ״ט בכסלו תשפ״ז',
      'יום רביעי 9.12.26',
      'אברהם בן יצחק',
      'אב',
      'משה כהן',
      '050-1234567',
    ]);
    await sheet.close();

    // The congregant's name opens the card; there a record is edited and deleted.
    await page.click('#yahrzeitWeek [data-yc]');
    await page.locator('#cardYahrzeit [data-ye]').nth(1).click();
    assert.deepEqual(
      [
        await page.locator('#yahrzeitName').inputValue(),
        await page.locator('#yahrzeitHebrewYear').inputValue(),
        await page.locator('#yahrzeitHebrewMonth').inputValue(),
        await page.locator('#yahrzeitHebrewDay').inputValue(),
      ],
      ['שרה', '5785', '7', '14'],
    );
    await page.click('#yahrzeitDelete');
    await page.click('#askYes');
    await until(() => stored(t.host).yz.length === 1);
    assert.equal(await page.locator('#cardYahrzeit li').count(), 1);
    assert.deepEqual(page.errors, []);
  });

  it('a name and a date are asked for; a week without yahrzeits says so', async () => {
    const page = await t.window(
      fixture((d) => (d.cur = 'moshe')),
      { now: MONDAY },
    );
    await page.click('#yahrzeitAdd');
    await page.click('#yahrzeitSave');
    assert.equal(await toast(page), 'כותבים את שם הנפטר/ת.');
    await page.locator('#yahrzeitName').fill('אברהם');
    await page.click('#yahrzeitSave');
    assert.equal(await toast(page), 'בוחרים את תאריך הפטירה.');
    assert.equal(await page.locator('#yahrzeitDlg').isVisible(), true);
    await page.locator('#yahrzeitDlg [data-close]').click();
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    assert.equal(
      await page.locator('#yahrzeitWeek').innerText(),
      'אין אזכרות עד סוף השבוע שאחרי השבת.',
    );
    assert.equal(stored(t.host).yz.length, 0);
    assert.deepEqual(page.errors, []);
  });
});

describe('a yearly summary by the Hebrew calendar', () => {
  it('offers the Hebrew years and prints the one chosen', async () => {
    const page = await t.window(
      fixture((d) => {
        d.settings.hy = true;
        d.cur = 'moshe';
        d.entries.push(
          Core.entry({ member: 'moshe', date: '2026-09-11', amt: 500 }),
          Core.entry({ member: 'moshe', date: '2026-09-20', amt: 36 }),
        );
      }),
      { now: MONDAY },
    );
    // In Kislev the year just ended is the one asked for.
    assert.equal(await page.locator('#cardYear').textContent(), '📅 סיכום תשפ״ו');
    await page.click('#cardYear');
    assert.deepEqual(
      await page
        .locator('#periodYear option')
        .evaluateAll((os) => os.map((o) => [o.value, o.textContent, o.selected])),
      [
        ['5787', 'תשפ״ז', false],
        ['5786', 'תשפ״ו', true],
      ],
    );
    await page.locator('#periodYear').selectOption('5787');
    const before = t.host.calls('browser').length;
    await page.click('#periodPrint');
    const kit = await until(() =>
      t.host
        .calls('browser')
        .slice(before)
        .find((a) => a[0].includes('/kit?')),
    );
    const sheet = await page.context().newPage();
    await sheet.goto(kit[0].slice('--app='.length).replace('auto=1&', ''));
    assert.equal(await sheet.title(), 'סיכום תשפ״ז משה כהן');
    assert.equal(await sheet.locator('tbody tr').count(), 1, 'Elul 5786 is not in 5787');
    await sheet.close();
    assert.deepEqual(page.errors, []);
  });
});

describe('a deleted congregant', () => {
  it('takes the people they remembered along', async () => {
    const page = await t.window(
      fixture((d) => {
        d.members.push(Core.member({ id: 'aaron', name: 'אהרן לוי' }));
        d.cur = 'moshe';
        d.yz.push(
          Core.yzRec({ member: 'moshe', name: 'אברהם', hy: 5780, hm: 3, hd: 29 }),
          Core.yzRec({ member: 'aaron', name: 'שרה', hy: 5780, hm: 3, hd: 29 }),
        );
      }),
      { now: MONDAY },
    );
    await page.click('#detailDelete');
    await page.click('#askYes');
    const yz = await until(() => (stored(t.host).members.length === 1 ? stored(t.host).yz : null));
    assert.deepEqual(
      yz.map((r) => [r.member, r.name]),
      [['aaron', 'שרה']],
    );
  });
});

describe('screen readers', () => {
  // The serious and critical violations axe-core finds on the page as it stands.
  async function violations(page) {
    const axe = require('node:path').join(__dirname, '../../node_modules/axe-core/axe.min.js');
    if (!(await page.evaluate(() => typeof axe === 'object')))
      await page.addScriptTag({ path: axe });
    const r = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }

  it("find nothing serious in the yahrzeit dialog, the card's list or the week's list", async () => {
    const page = await t.window(
      fixture((d) => {
        d.cur = 'moshe';
        d.yz.push(
          Core.yzRec({
            member: 'moshe',
            name: 'אברהם',
            of: 'בן',
            parent: 'יצחק',
            rel: 'אב',
            hy: 5780,
            hm: 3,
            hd: 29,
          }),
        );
      }),
      { now: MONDAY },
    );
    assert.deepEqual(await violations(page), [], 'the card');
    await page.click('#yahrzeitAdd');
    assert.deepEqual(await violations(page), [], 'the dialog, by a civil date');
    await page.locator('input[name="yBy"][value="heb"]').check({ force: true });
    assert.deepEqual(await violations(page), [], 'the dialog, by a Hebrew date');
    await page.keyboard.press('Escape');
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    assert.equal(await page.locator('#yahrzeitWeek tr').count(), 1);
    assert.deepEqual(await violations(page), [], "the week's list");
  });
});
