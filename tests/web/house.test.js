'use strict';
// The household and the honours of the Sabbath in the window, in Debian's chromium against the
// real host: the card's family with its dialog, bar mitzvah and Hebrew names, the card's honours,
// the household's statement, the batch sheet's honours, the reports tab's coming dates with their
// greeting and printout, who has not been called up, the settings, yahrzeits of the household and
// one statement per household in the all-statements run.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, toast } = require('./lib/window');
const { ledger } = require('./lib/core');

const t = hostPerTest();
const SUNDAY = '2027-01-03T12:00:00'; // 24 Tevet 5787; the Sabbath is 9.1.27

function fixture(fn) {
  const d = ledger(
    [
      {
        id: 'moshe',
        name: 'משה כהן',
        phone: '050-1234567',
        tribe: 'kohen',
        sex: 'm',
        heb: 'משה בן עמרם',
      },
      { id: 'sarah', name: 'שרה כהן', phone: '052-7654321' },
      { id: 'aharon', name: 'אהרן לוי', tribe: 'levi' },
    ],
    [],
    { cur: 'moshe', settings: { name: 'אוהל משה' } },
  );
  if (fn) fn(d);
  return d;
}

// The page a print job opens, through the kit page.
async function kitPage(page, before) {
  const kit = await until(() =>
    t.host
      .calls('browser')
      .slice(before)
      .find((a) => a[0].includes('/kit?')),
  );
  assert.ok(kit, 'a printout was opened');
  const sheet = await page.context().newPage();
  await sheet.goto(kit[0].slice('--app='.length).replace('auto=1&', ''));
  return sheet;
}

function cells(sheet) {
  return sheet
    .locator('tbody tr')
    .evaluateAll((rs) => rs.map((r) => [...r.cells].map((c) => c.innerText)));
}

describe('the card', () => {
  it('adds a child by the Hebrew date: the Hebrew name offered, the bar mitzvah and its Sabbath shown', async () => {
    const page = await t.window(fixture(), { now: SUNDAY });
    assert.match(
      await page.locator('#cardHousehold').innerText(),
      /👨‍👩‍👧 משפחה[\s\S]*משה כהן \(המתפלל\)[\s\S]*משה בן עמרם/,
    );
    await page.click('#householdAdd');
    await page.locator('#householdFirst').fill('יוסף');
    await page.locator('#householdRole').selectOption('child');
    await page.locator('#householdSex').selectOption('m');
    await page.locator('input[name="householdBy"][value="heb"]').check({ force: true });
    await page.locator('#householdHebrewYear').fill('5774');
    await page.locator('#householdHebrewMonth').selectOption('10');
    await page.locator('#householdHebrewDay').selectOption('1');
    assert.equal(
      await page.locator('#householdPreview').textContent(),
      'נולד/ה בא׳ בסיוון תשע״ד, 30.5.14 · בר מצווה: א׳ בסיוון תשפ״ז, שבת פרשת נשא 12.6.27',
    );
    // The congregation calls by the father: the child's Hebrew name is offered from his.
    assert.equal(await page.locator('#householdHebrewOffer').textContent(), 'לכתוב: יוסף בן משה');
    await page.click('#householdHebrewOffer');
    assert.equal(await page.locator('#householdHebrew').inputValue(), 'יוסף בן משה');
    await page.click('#householdSave');
    const house = await until(() => stored(t.host).members[0].house);
    assert.deepEqual(
      house.map((h) => [h.first, h.role, h.sex, h.heb, h.born, h.bornH, h.pays]),
      [['יוסף', 'child', 'm', 'יוסף בן משה', '2014-05-30', '5774-10-01', '']],
    );
    const line = await page.locator('#cardHousehold li').nth(1).innerText();
    assert.match(
      line,
      /יוסף[\s\S]*בנו[\s\S]*יוסף בן משה[\s\S]*נולד\/ה א׳ בסיוון תשע״ד \(30\.5\.14\), בן 12/,
    );
    assert.match(line, /🎉 בר מצווה: א׳ בסיוון תשפ״ז \(6\.6\.27\) · שבת פרשת נשא, 12\.6\.27/);

    // His own birth date, by the civil date: the Hebrew one follows.
    await page.locator('#cardHousehold [data-he=""]').click();
    assert.equal(await page.locator('#householdWho').isHidden(), true);
    await page.locator('#householdBorn').fill('1980-01-10');
    await page.click('#householdSave');
    const me = await until(() =>
      stored(t.host).members[0].born ? stored(t.host).members[0] : null,
    );
    assert.deepEqual(
      [me.born, me.bornH, me.heb, me.sex],
      ['1980-01-10', '5740-04-21', 'משה בן עמרם', 'm'],
    );
    assert.deepEqual(page.errors, []);
  });

  it("keeps a spouse's own account apart and prints one statement for the household", async () => {
    const page = await t.window(
      fixture((d) => {
        d.entries.push(
          ...[
            { member: 'moshe', date: '2026-12-05', kind: 'neder', amt: 100 },
            { member: 'sarah', date: '2026-12-12', kind: 'neder', amt: 50 },
            { member: 'aharon', date: '2026-12-12', kind: 'neder', amt: 7 },
          ].map((e, i) => ({ id: 'e' + i, note: '', method: '', rec: 0, tag: '', ...e })),
        );
      }),
      { now: SUNDAY },
    );
    assert.equal(
      await page.locator('#householdStatement').count(),
      0,
      'no account apart, no household statement',
    );
    await page.click('#householdAdd');
    await page.locator('#householdFirst').fill('שרה');
    await page.locator('#householdRole').selectOption('spouse');
    await page.locator('#householdSex').selectOption('f');
    await page.locator('#householdPays').fill('שרה כהנ');
    await page.click('#householdSave');
    assert.match(await until(() => toast(page)), /^אין מתפלל בשם "שרה כהנ"/);
    await page.locator('#householdPays').fill('שרה כהן');
    await page.click('#householdSave');
    await until(() => stored(t.host).members[0].house);
    assert.equal(stored(t.host).members[0].house[0].pays, 'sarah');
    assert.match(
      await page.locator('#cardHousehold li').nth(1).innerText(),
      /שרה[\s\S]*אשתו[\s\S]*חשבון משלו: שרה כהן/,
    );

    const before = t.host.calls('browser').length;
    await page.click('#householdStatement');
    await page.click('#askYes');
    const sheet = await kitPage(page, before);
    const body = await sheet.locator('body').innerText();
    assert.match(body, /דף חשבון משפחתי · משה כהן/);
    assert.match(body, /כולל את שרה כהן/);
    assert.match(body, /יתרה לתשלום\s*150 ₪/);
    assert.deepEqual(
      (await cells(sheet)).map((r) => r.slice(1, 3)),
      [
        ['משה כהן', 'נדר / עלייה'],
        ['שרה כהן', 'נדר / עלייה'],
      ],
    );
    await sheet.close();
    // Her name opens her own card.
    await page.locator('#cardHousehold [data-hc="sarah"]').click();
    await until(async () =>
      (await page.locator('#main h2').first().textContent()).includes('שרה כהן'),
    );
    assert.deepEqual(page.errors, []);
  });

  it('lists the honours he was given, latest first, with a pledge or without', async () => {
    const page = await t.window(
      fixture((d) => {
        d.entries.push(
          ...[
            {
              member: 'moshe',
              date: '2026-11-28',
              amt: 36,
              note: 'שבת פרשת וישלח · שלישי',
              honour: 'שלישי',
            },
            {
              member: 'moshe',
              date: '2026-12-05',
              amt: 0,
              note: 'שבת פרשת וישב · מפטיר',
              honour: 'מפטיר',
            },
            { member: 'moshe', date: '2026-12-06', amt: 18, note: 'תרומה' },
          ].map((e, i) => ({ id: 'e' + i, kind: 'neder', method: '', rec: 0, tag: '', ...e })),
        );
      }),
      { now: SUNDAY },
    );
    function honours() {
      return page
        .locator('#cardHousehold .hon tbody tr')
        .evaluateAll((rs) => rs.map((r) => [...r.cells].map((c) => c.innerText)));
    }
    assert.deepEqual(await honours(), [
      ['5.12.26', 'שבת פרשת וישב', 'מפטיר', '—'],
      ['28.11.26', 'שבת פרשת וישלח', 'שלישי', '36 ₪'],
    ]);
    // The editor gives an entry of before its honour, and takes 0 for an honour without a pledge.
    await page.locator('#main [data-t="e2"]').click();
    assert.equal(await page.locator('#entryHonour').inputValue(), '');
    await page.locator('#entryHonour').fill('הגבהה');
    await page.locator('#entryAmount').fill('0');
    await page.click('#entrySave');
    const e2 = await until(() => stored(t.host).entries.find((e) => e.id === 'e2' && e.honour));
    assert.deepEqual([e2.honour, e2.amt, e2.note], ['הגבהה', 0, 'תרומה']);
    assert.equal((await honours())[0][2], 'הגבהה');
    // Without an honour, 0 is still no amount.
    await page.locator('#main [data-t="e0"]').click();
    await page.locator('#entryHonour').fill('');
    await page.locator('#entryAmount').fill('0');
    await page.click('#entrySave');
    assert.equal(await until(() => toast(page)), 'כותבים סכום.');
    assert.equal(stored(t.host).entries.find((e) => e.id === 'e0').honour, 'שלישי');
    assert.deepEqual(page.errors, []);
  });

  it('ties a yahrzeit to a parent of the household: "לעילוי נשמת אביו"', async () => {
    const page = await t.window(
      fixture((d) => {
        d.members[0] = {
          ...d.members[0],
          house: [{ id: 'dad', role: 'parent', first: 'עמרם', sex: 'm' }],
        };
      }),
      { now: SUNDAY },
    );
    await page.click('#yahrzeitAdd');
    await page.locator('#yahrzeitFamily').selectOption('dad');
    assert.equal(
      await page.locator('#yahrzeitName').inputValue(),
      'עמרם',
      'the name comes from the household',
    );
    await page.locator('#yahrzeitDate').fill('2020-01-10');
    await page.click('#yahrzeitSave');
    const yz = await until(() => stored(t.host).yz[0]);
    assert.deepEqual([yz.name, yz.fam], ['עמרם', 'dad']);
    assert.match(await page.locator('#cardYahrzeit li').innerText(), /עמרם[\s\S]*לעילוי נשמת אביו/);
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    assert.deepEqual(page.errors, []);
  });
});

describe('the batch sheet', () => {
  it('offers the honours, its own among them, and records an honour without a pledge', async () => {
    const page = await t.window(
      fixture((d) => (d.settings.honours = ['חתן תורה'])),
      { now: SUNDAY, tab: '🕍 רישום נדרים' },
    );
    const offered = await page
      .locator('#honourNames option')
      .evaluateAll((os) => os.map((o) => o.value));
    assert.deepEqual(offered.slice(0, 3), ['כהן', 'לוי', 'שלישי']);
    assert.deepEqual(offered.slice(-2), ['פתיחה', 'חתן תורה']);
    assert.equal(await page.locator('#batchRows .bD').first().getAttribute('list'), 'honourNames');
    await page.locator('#batchOccasion').fill('שבת פרשת ויחי');
    await page.locator('#batchDate').fill('2027-01-02');
    function row(i, cls) {
      return page
        .locator('#batchRows .bt')
        .nth(i)
        .locator('.' + cls);
    }
    await row(0, 'bN').fill('משה כהן');
    await row(0, 'bA').fill('0');
    await row(0, 'bD').fill('מפטיר');
    await row(1, 'bN').fill('אהרן לוי');
    await row(1, 'bA').fill('36');
    await row(1, 'bD').fill('לוי');
    await row(2, 'bN').fill('שרה כהן');
    await row(2, 'bA').fill('0');
    await page.locator('#batchOccasion').focus();
    assert.equal(
      await page.locator('#batchSum').textContent(),
      'נדר אחד · סה״כ 36 ₪ · כיבוד אחד בלי נדר · שורה אחת לא תירשם',
    );
    assert.equal(await row(2, 'bW').textContent(), 'הסכום צריך להיות יותר מ-0');
    await page.locator('#batchRows .bt').nth(2).locator('.bX').click();
    await page.click('#batchSave');
    const es = await until(() =>
      stored(t.host).entries.length === 2 ? stored(t.host).entries : null,
    );
    assert.deepEqual(
      es.map((e) => [e.member, e.kind, e.amt, e.note, e.honour, e.date]),
      [
        ['moshe', 'neder', 0, 'שבת פרשת ויחי · מפטיר', 'מפטיר', '2027-01-02'],
        ['aharon', 'neder', 36, 'שבת פרשת ויחי · לוי', 'לוי', '2027-01-02'],
      ],
    );
    assert.match(
      await until(() => toast(page)),
      /^✓ נרשם נדר אחד, סה״כ 36 ₪, וכיבוד אחד בלי נדר\./,
    );
    assert.deepEqual(page.errors, []);
  });
});

describe('the reports tab', () => {
  function family(d) {
    d.members[0] = {
      ...d.members[0],
      house: [
        { id: 'dad', role: 'parent', first: 'עמרם', sex: 'm' },
        { id: 'dina', role: 'child', first: 'דינה', sex: 'f', bornH: '5775-04-24' },
        { id: 'yosef', role: 'child', first: 'יוסף', sex: 'm', bornH: '5774-04-26' },
      ],
    };
    d.yz.push({ id: 'y', member: 'moshe', name: 'עמרם', fam: 'dad', hy: 5780, hm: 4, hd: 28 });
  }

  it('lists the coming family dates, sends the greeting, keeps the days ahead and prints', async () => {
    const page = await t.window(fixture(family), { now: SUNDAY, tab: '📊 דוחות' });
    assert.equal(await page.locator('#comingDays').inputValue(), '14');
    assert.deepEqual(
      await page.locator('#comingList tr').allInnerTexts(),
      [
        'כ״ד בטבת תשפ״ז\tיום ראשון 3.1.27\tדינה בת מצווה · שבת פרשת וארא 9.1.27\tמשה כהן\t📱',
        'כ״ו בטבת תשפ״ז\tיום שלישי 5.1.27\tיוסף בר מצווה · שבת פרשת וארא 9.1.27\tמשה כהן\t📱',
        'כ״ח בטבת תשפ״ז\tיום חמישי 7.1.27\tעמרם אזכרה · לעילוי נשמת אביו\tמשה כהן\t📱',
      ].map((s) => s.replace(/\t/g, '\t')),
    );
    const before = t.host.calls('xdg-open').length;
    await page.locator('#comingList [data-cw="0"]').click();
    const args = await until(() => t.host.calls('xdg-open')[before]);
    const m = /^https:\/\/[^?]+\/972501234567\?text=([^&#]*)$/.exec(args[0]);
    assert.ok(m, args[0]);
    assert.equal(
      decodeURIComponent(m[1]),
      'מזל טוב משה כהן! לרגל בת המצווה של דינה בא׳ בשבט תשפ״ז, שבת 9.1.27, ברכות חמות מכל הקהל. אוהל משה',
    );
    // A yahrzeit row sends the yahrzeit message.
    await page.locator('#comingList [data-cw="2"]').click();
    const yArgs = await until(() => t.host.calls('xdg-open')[before + 1]);
    assert.match(decodeURIComponent(yArgs[0]), /תזכורת מבית הכנסת: יום השנה לעמרם/);

    await page.locator('#comingDays').fill('3');
    await page.locator('#comingDays').press('Tab');
    await until(() => stored(t.host).settings.ahead === 3);
    assert.equal(await page.locator('#comingList tr').count(), 2);

    const printed = t.host.calls('browser').length;
    await page.click('#comingPrint');
    await page.click('#askYes');
    const sheet = await kitPage(page, printed);
    assert.equal(await sheet.title(), 'ימי הולדת ואזכרות');
    assert.deepEqual(await cells(sheet), [
      [
        'כ״ד בטבת תשפ״ז',
        'יום ראשון 3.1.27',
        'דינה',
        'בת מצווה · שבת פרשת וארא 9.1.27',
        'משה כהן',
        '050-1234567',
      ],
      [
        'כ״ו בטבת תשפ״ז',
        'יום שלישי 5.1.27',
        'יוסף',
        'בר מצווה · שבת פרשת וארא 9.1.27',
        'משה כהן',
        '050-1234567',
      ],
    ]);
    await sheet.close();
    assert.deepEqual(page.errors, []);
  });

  it("lists who has not been called up, this week's family dates first, by tribe, and prints it", async () => {
    const page = await t.window(
      fixture((d) => {
        family(d);
        d.entries.push(
          ...[
            { member: 'moshe', date: '2026-12-26', honour: 'כהן' },
            { member: 'aharon', date: '2026-10-10', honour: 'לוי' },
            { member: 'sarah', date: '2026-12-26', honour: 'פתיחה' },
          ].map((e, i) => ({
            id: 'e' + i,
            kind: 'neder',
            amt: 0,
            note: '',
            method: '',
            rec: 0,
            tag: '',
            ...e,
          })),
        );
      }),
      { now: SUNDAY, tab: '📊 דוחות' },
    );
    assert.equal(
      await page.locator('#notCalledList').innerHTML(),
      '',
      'worked out only once opened',
    );
    await page.locator('#notCalledBox summary').click();
    function names() {
      return page.locator('#notCalledList tr').allInnerTexts();
    }
    // Called up two weeks ago, he is first all the same: his daughter's bat mitzvah is this week.
    assert.deepEqual(
      (await until(async () => ((await names()).length ? names() : null))).map((r) =>
        r.split('\t').slice(0, 2),
      ),
      [
        ['משה כהן כהן', 'עלה 26.12.26'],
        ['שרה כהן', 'לא עלה'],
        ['אהרן לוי לוי', 'עלה 10.10.26'],
      ],
    );
    await page.locator('#notCalledTribe').selectOption('levi');
    assert.deepEqual(
      (await names()).map((r) => r.split('\t')[0]),
      ['אהרן לוי לוי'],
    );
    await page.locator('#notCalledTribe').selectOption('');
    await page.locator('#notCalledWeeks').fill('20');
    await page.locator('#notCalledWeeks').press('Tab');
    assert.deepEqual(
      (await names()).map((r) => r.split('\t')[0]),
      ['משה כהן כהן', 'שרה כהן'],
    );

    const printed = t.host.calls('browser').length;
    await page.click('#notCalledPrint');
    await page.click('#askYes');
    const sheet = await kitPage(page, printed);
    assert.equal(await sheet.title(), 'לא עלו לתורה');
    assert.deepEqual(
      (await cells(sheet)).map((r) => r.slice(0, 3)),
      [
        ['משה כהן', 'כהן', '26.12.26'],
        ['שרה כהן', '', 'אף פעם'],
      ],
    );
    await sheet.close();
    assert.deepEqual(page.errors, []);
  });
});

describe('the settings and the all-statements run', () => {
  it('keep the honours, whom Hebrew names are by, and the greeting', async () => {
    const page = await t.window(fixture(), { now: SUNDAY });
    await page.click('#settingsBtn');
    assert.equal(await page.locator('#settingsCallBy').inputValue(), 'father');
    await page.locator('#settingsHonours').fill('חתן תורה\n  חתן בראשית \nשלישי\n');
    await page.locator('#settingsCallBy').selectOption('mother');
    await page.locator('#settingsGreeting').fill('ברכות ל{שם}');
    await until(() => stored(t.host).settings.gmsg === 'ברכות ל{שם}');
    const s = stored(t.host).settings;
    assert.deepEqual([s.honours, s.callBy], [['חתן תורה', 'חתן בראשית'], 'mother']);
    assert.deepEqual(page.errors, []);
  });

  it('sends one statement per household when asked', async () => {
    const page = await t.window(
      fixture((d) => {
        d.members[0] = {
          ...d.members[0],
          house: [{ id: 'w', role: 'spouse', first: 'שרה', pays: 'sarah' }],
        };
      }),
      { now: SUNDAY, tab: '📊 דוחות' },
    );
    await page.click('#allSheetsBtn');
    await page.locator('input[name="allWho"][value="all"]').check({ force: true });
    assert.match(await page.locator('#allSheetsSum').textContent(), /^3 מתפללים/);
    await page.locator('#allSheetsHousehold').check();
    assert.match(await page.locator('#allSheetsSum').textContent(), /^2 דפים/);
    const printed = t.host.calls('browser').length;
    await page.click('#allSheetsPrint');
    const sheet = await kitPage(page, printed);
    assert.equal(await sheet.locator('section').count(), 2);
    assert.deepEqual(
      (await sheet.locator('section .to > div:first-child > b').allInnerTexts()).map((x) =>
        x.trim(),
      ),
      ['דף חשבון · אהרן לוי', 'דף חשבון משפחתי · משה כהן'],
    );
    assert.match(await sheet.locator('section').nth(1).innerText(), /כולל את שרה כהן/);
    await sheet.close();
    assert.deepEqual(page.errors, []);
  });
});
