'use strict';
// Seats and funds in Debian's chromium against the real host: the seats made and held, the yearly
// seat charge, the seat list; entries of a fund from the quick entry, the editor and the batch
// sheet, a payment split between funds under one receipt, the list of funds and each fund's report.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, stored, until, toast, savesQuiet } = require('./lib/window');
const { ledger, loadCore } = require('./lib/core');

const Core = loadCore();

const NOW = '2030-03-15T12:00:00';
const t = hostPerTest(undefined, { now: NOW });

function ask(page) {
  return page.evaluate(() =>
    Base.$('askDlg').hidden ? null : ['askTitle', 'askText'].map((id) => Base.$(id).textContent),
  );
}

// Print and PDF jobs the window sends, as sent.
function jobs(page) {
  const sent = [];
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p === '/api/print' || p === '/api/pdf') sent.push([p, r.postDataJSON().data]);
  });
  return sent;
}

describe('seats', () => {
  it('are made in their dialog, taken in the card, and charged once a year after the question', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'אבי כהן', seat: 'ב1' }, // from before the seats were records
        { id: 'b', name: 'בני לוי' },
      ],
      [],
      { cur: 'b' },
    );
    const page = await t.window(doc, { tab: '📊 דוחות' });
    assert.equal(
      await page.locator('#seatSummary').textContent(),
      'מקום אחד תפוס · 0 מקומות פנויים',
    );
    await page.click('#seatManage');
    // ב1, written in the card before seats were records, is taken into the list.
    assert.equal(
      await page.locator('#seatTakeInText').textContent(),
      'למתפלל אחד יש מקום שכתוב בכרטיס ועוד אינו ברשימת המקומות.',
    );
    await page.click('#seatTakeInBtn');
    assert.equal(await page.locator('#seatTakeIn').isHidden(), true);
    await page.fill('#seatLabel', 'א1-א3');
    await page.fill('#seatSection', 'עזרת גברים');
    await page.fill('#seatPrice', '600');
    await page.click('#seatAddForm button[type=submit]');
    assert.equal(await toast(page), '✓ נוספו 3 מקומות.');
    // ב1's price, typed in its row.
    const b1 = page.locator('#seatList tr', { hasText: 'אבי כהן' });
    await b1.locator('input[data-f="price"]').fill('450');
    await b1.locator('input[data-f="price"]').press('Tab');
    await page.click('#seatDlg .foot [data-close]');
    assert.equal(
      await page.locator('#seatSummary').textContent(),
      'מקום אחד תפוס · 3 מקומות פנויים',
    );

    // Taken in בני's card by its label.
    await page.locator('.tabs [role=tab]', { hasText: '👥 מתפללים' }).click();
    await page.fill('#detailSeat', 'א2');
    await page.press('#detailSeat', 'Tab');
    await until(async () => (await page.locator('#detailSeats').textContent()).includes('א2'));
    assert.equal(
      await page.locator('#detailSeats').textContent(),
      '🪑 א2 (עזרת גברים, 600 ₪ לשנה)',
    );
    await savesQuiet(page);
    const held = stored(t.host).seats.map((s) => [s.label, s.section, s.price, s.holder]);
    assert.deepEqual(held, [
      ['ב1', '', 450, 'a'],
      ['א1', 'עזרת גברים', 600, ''],
      ['א2', 'עזרת גברים', 600, 'b'],
      ['א3', 'עזרת גברים', 600, ''],
    ]);

    await page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click();
    assert.deepEqual(await page.locator('#seatRun').evaluate((b) => [b.textContent, b.disabled]), [
      '🪑 חיוב דמי מקומות ל2030',
      false,
    ]);
    await page.click('#seatRun');
    assert.deepEqual(await ask(page), [
      '🪑 חיוב דמי מקומות ל2030?',
      'ייווסף חיוב ל-2 מקומות תפוסים שיש להם מחיר, סה״כ 1,050 ₪, למי שמחזיק בכל מקום. מקום שכבר חויב לשנה הזו לא יחויב שוב.',
    ]);
    await page.click('#askYes');
    assert.equal(await toast(page), '✓ חויבו 2 מקומות, סה״כ 1,050 ₪.');
    assert.deepEqual(await page.locator('#seatRun').evaluate((b) => [b.textContent, b.disabled]), [
      '✓ דמי מקומות ל2030 חויבו',
      true,
    ]);
    await savesQuiet(page);
    assert.deepEqual(
      stored(t.host).entries.map((e) => [e.member, e.date, e.kind, e.amt, e.note]),
      [
        ['a', '2030-01-01', 'charge', 450, 'דמי מקום ב1 2030'],
        ['b', '2030-01-01', 'charge', 600, 'דמי מקום א2 2030'],
      ],
    );
    // Next year's is its own run.
    await page.selectOption('#seatYear', '2031');
    assert.equal(await page.locator('#seatRun').textContent(), '🪑 חיוב דמי מקומות ל2031');
    assert.deepEqual(page.errors, []);
  });

  it('prints the seat list by section from its slim job, the cards’ seat texts in it', async () => {
    const doc = ledger([
      { id: 'a', name: 'אבי כהן', seat: 'ב1' }, // a text, not yet a seat of the list
      { id: 'b', name: 'בני לוי', seat: 'א1' }, // as the program writes the holder of a seat
    ]);
    doc.seats = [{ id: 's1', label: 'א1', section: 'מזרח', price: 500, holder: 'b' }];
    const page = await t.window(doc, { tab: '📊 דוחות' });
    assert.equal(
      await page.locator('#seatSummary').textContent(),
      '2 מקומות תפוסים · 0 מקומות פנויים',
    );
    const sent = jobs(page);
    await page.click('#seatPrint');
    assert.equal((await ask(page))[0], '🖨️ רשימת מקומות');
    await page.click('#askYes');
    await until(() => sent.length);
    const [route, job] = sent[0];
    assert.deepEqual([route, job.kind, job.data.entries], ['/api/print', 'seats', []]);
    const body = Core.kitParts(job).body;
    assert.match(body, /מזרח · 1 תפוסים · 0 פנויים/);
    assert.match(body, /<td>א1<\/td><td>בני לוי<\/td>/);
    assert.match(body, /ללא אזור · 1 תפוסים/);
    assert.match(body, /<td>ב1<\/td><td>אבי כהן<\/td>/);
  });
});

describe('funds', () => {
  it('leaves the focus in the split field taken while the dialog opens', async () => {
    const page = await t.window(ledger([{ id: 'a', name: 'אבי כהן' }], [], { cur: 'a' }), {
      clock: true,
    });
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '236');
    await page.click('#quickSplit');
    // The building fund's field is taken before the dialog puts its own focus in the first.
    await page.locator('#splitRows .spRow', { hasText: 'קרן בניין' }).locator('input').click();
    await page.clock.runFor(100);
    await page.keyboard.type('200');
    const values = await page
      .locator('#splitRows input')
      .evaluateAll((els) => els.map((el) => el.value));
    assert.deepEqual(values.slice(0, 2), ['236', '200']);
  });

  it('a quick entry of a fund, a payment split between funds under one receipt, and the editor', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }], [], { cur: 'a', settings: { rec: 7 } });
    const page = await t.window(doc);
    await page.selectOption('#quickFund', 'building');
    await page.fill('#quickAmount', '500');
    await page.press('#quickAmount', 'Enter');
    await until(() => stored(t.host).entries.length === 1);
    assert.equal(stored(t.host).entries[0].fund, 'building');

    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '236');
    await page.click('#quickSplit');
    assert.equal(await page.locator('#splitDlg').isVisible(), true);
    // The amount typed stands in the general fund; a part of it goes to the building fund.
    assert.equal(await page.locator('#splitRows input').first().inputValue(), '236');
    await page.locator('#splitRows input').first().fill('36');
    await page.locator('#splitRows .spRow', { hasText: 'קרן בניין' }).locator('input').fill('200');
    assert.equal(
      await page.locator('#splitSum').textContent(),
      'סה״כ 236 ₪ ב-2 קרנות, באישור תשלום אחד',
    );
    await page.click('#splitForm button[type=submit]');
    await until(() => stored(t.host).entries.length === 3);
    const pays = stored(t.host).entries.slice(1);
    assert.deepEqual(
      pays.map((e) => [e.kind, e.amt, e.rec, e.fund]),
      [
        ['pay', 36, 7, undefined],
        ['pay', 200, 7, 'building'],
      ],
    );
    assert.match(await toast(page), /נרשם תשלום של 236 ₪/);
    // The receipt is of the whole payment.
    await page.click('#toast button:has-text("אישור תשלום")');
    assert.deepEqual(await ask(page), ['🧾 אישור תשלום מס׳ 7', '236 ₪ מאת אבי כהן.']);
    await page.click('#askDlg [data-close]');

    // The editor moves a pledge to another fund.
    await page.locator('#main tr', { hasText: '500' }).locator('button').first().click();
    await page.selectOption('#entryFund', 'kiddush');
    await page.click('#entrySave');
    await until(() => stored(t.host).entries[0].fund === 'kiddush');
    assert.deepEqual(page.errors, []);
  });

  it('the batch sheet records its pledges to the fund chosen for it', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }]);
    const page = await t.window(doc, { tab: '🕍 רישום נדרים' });
    await page.fill('#batchOccasion', 'שבת פרשת ויקהל');
    await page.selectOption('#batchFund', 'torah');
    await page.locator('#batchRows input').first().fill('אבי כהן');
    await page.locator('#batchRows input').nth(1).fill('180');
    await page.click('#batchSave');
    await until(() => stored(t.host).entries.length === 1);
    assert.equal(stored(t.host).entries[0].fund, 'torah');
  });

  it("the list of funds, and each fund's figures for a period, printed and exported", async () => {
    const doc = ledger(
      [{ id: 'a', name: 'אבי כהן' }],
      [
        { member: 'a', date: '2029-12-01', kind: 'neder', amt: 300, fund: 'building' },
        { member: 'a', date: '2030-02-01', kind: 'neder', amt: 100, fund: 'building' },
        { member: 'a', date: '2030-02-02', kind: 'pay', amt: 150, fund: 'building', rec: 1 },
        { member: 'a', date: '2030-02-03', kind: 'neder', amt: 18 },
      ],
    );
    const page = await t.window(doc, { tab: '📊 דוחות' });
    const sent = jobs(page);
    function rows() {
      return page
        .locator('#fundSums tbody tr')
        .evaluateAll((rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
    }
    // This year by default.
    assert.equal(await page.locator('#fundFrom').inputValue(), '01.01.2030');
    assert.deepEqual((await rows()).slice(0, 2), [
      ['כללי', '0 ₪', '18 ₪', '0 ₪', '18 ₪'],
      ['קרן בניין', '300 ₪', '100 ₪', '150 ₪', '250 ₪'],
    ]);
    // A fund of the congregation's own, and another name for one.
    await page.click('#fundListOpen');
    await page.fill('#fundNewName', 'מקווה');
    await page.click('#fundAddForm button[type=submit]');
    await page.locator('#fundList [data-f="building"] input').fill('קרן הבניין');
    await page.locator('#fundList [data-f="building"] input').press('Tab');
    assert.equal(
      await page.locator('#fundList [data-f="building"] button').count(),
      0,
      'a fund with entries stays',
    );
    await page.click('#fundDlg .foot [data-close]');
    await savesQuiet(page);
    assert.deepEqual(
      stored(t.host).settings.funds.map((f) => f.name),
      ['קרן הבניין', 'קידוש', 'ספר תורה', 'מקווה'],
    );
    assert.equal((await rows())[1][0], 'קרן הבניין');
    assert.equal((await rows()).at(-1)[0], 'מקווה');

    await page.click('#fundPrint');
    await until(() => sent.length);
    assert.deepEqual(
      [sent[0][1].kind, sent[0][1].from, sent[0][1].to],
      ['funds', '2030-01-01', ''],
    );
    assert.ok(sent[0][1].data.entries.length <= 15, 'the sums, not the ledger');
    await page.click('#fundExport');
    assert.equal(await page.locator('#exportDlg input[value="funds"]').isChecked(), true);
    assert.equal(await page.locator('#exportSum').textContent(), '5 קרנות');
    assert.deepEqual(page.errors, []);
  });
});

describe('the import', () => {
  it('maps the Hebrew name, birth date, spouse and seat columns, and the seats come into the list', async () => {
    const doc = ledger([], [], { seats: [{ id: 'f', label: 'א7', section: 'מזרח', price: 500 }] });
    const page = await t.window(doc);
    const file =
      'שם,שם לעלייה,תאריך לידה,שם האישה,מקום\r\n' +
      'משה כהן,משה בן עמרם,1.2.1980,ציפורה,א7\r\n' +
      'אהרן לוי,,31.2.1980,,ב1; ב2\r\n';
    await page.setInputFiles('#importPick', {
      name: 'קהל.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(file, 'utf8'),
    });
    await page.locator('#importDlg').waitFor();
    const cols = await page
      .locator('#importColumns select')
      .evaluateAll((s) => s.map((x) => x.options[x.selectedIndex].textContent));
    assert.deepEqual(cols, ['שם', 'שם עברי', 'תאריך לידה', 'בן/בת זוג', 'מקום']);
    await page.click('#importGo');
    assert.ok(await until(() => stored(t.host).members.length === 2), 'the import was saved');
    await savesQuiet(page);
    const d = stored(t.host);
    assert.deepEqual(
      d.members.map((c) => [
        c.name,
        c.heb,
        c.born,
        (c.house || []).map((h) => h.first),
        c.seat,
        c.note,
      ]),
      [
        ['משה כהן', 'משה בן עמרם', '1980-02-01', ['ציפורה'], 'א7', ''],
        ['אהרן לוי', undefined, undefined, [], 'ב1, ב2', 'תאריך לידה: 31.2.1980'],
      ],
    );
    // The free seat א7 is taken; ב1 and ב2 are new seats.
    assert.deepEqual(
      d.seats.map((s) => [s.label, s.section, s.price, s.holder]),
      [
        ['א7', 'מזרח', 500, d.members[0].id],
        ['ב1', '', 0, d.members[1].id],
        ['ב2', '', 0, d.members[1].id],
      ],
    );
    assert.deepEqual(page.errors, []);
  });
});
