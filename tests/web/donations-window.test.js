'use strict';
// Donation receipts in the window, in Debian's chromium against the real host: the institution
// and its signature in the settings, the donor's ID number checked as typed, a donation recorded
// from the quick entry with its own receipt, the editor that never changes a receipt but cancels
// it, the list of receipts to report with its export and the numbers recorded, and a donor's year.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startSession,
  endSession,
  openWindow,
  savesQuiet,
  stored,
  until,
  toast,
} = require('./lib/window');
const { ledger } = require('./lib/core');

const NOW = '2026-02-10T12:00:00';
const SHOTS = path.join(__dirname, '../../test-results/screens');
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

let browser;
let host;
before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

async function windowOn(doc, tab) {
  const page = await openWindow(browser, host, { doc, now: NOW, tab });
  await page.setViewportSize({ width: 1400, height: 900 });
  page.jobs = [];
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p === '/api/print' || p === '/api/pdf') page.jobs.push({ path: p, ...r.postDataJSON() });
  });
  await page.route('**/api/pdf', (r) => r.fulfill({ json: { ok: true } }));
  return page;
}

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, 'donations-' + name + '.png') });
}

function settled(check) {
  return until(() => {
    try {
      return check(stored(host));
    } catch {
      return false;
    }
  });
}

const DOC = ledger(
  [
    { id: 'a', name: 'דן כהן', phone: '052-7777777' },
    { id: 'b', name: 'רות לוי' },
  ],
  [
    {
      id: 'g1',
      member: 'b',
      date: '2026-01-05',
      kind: 'pay',
      amt: 150,
      method: 'cash',
      rec: 3,
      don: true,
      drec: 7,
    },
  ],
  { settings: { rec: 4, drec: 8 } },
);

describe('donation receipts in the window', () => {
  it('keeps the institution and its signature from the settings', async () => {
    const page = await windowOn(DOC);
    await page.click('#settingsBtn');
    await page.click('#settingsInstitution');
    const fields = [
      ['#institutionName', 'עמותת אוהל משה'],
      ['#institutionReg', '580123456'],
      ['#institutionAddress', 'רחוב הדוגמה 5'],
      ['#institutionPhone', '02-5555555'],
      ['#institutionApproval', '4455'],
      ['#institutionSigner', 'יוסף גבאי'],
    ];
    for (const [sel, v] of fields) {
      await page.fill(sel, v);
      await page.locator(sel).dispatchEvent('change');
    }
    await page.fill('#institutionFrom', '2026-01-01');
    await page.locator('#institutionFrom').dispatchEvent('change');
    await page.check('#donationDefault');
    await page.setInputFiles('#signatureFile', {
      name: 'חתימה.png',
      mimeType: 'image/png',
      buffer: PNG,
    });
    await page.locator('#signatureImage:not([hidden])').waitFor();
    assert.match(
      await page.locator('#signatureImage').getAttribute('src'),
      /^data:image\/png;base64,/,
    );
    assert.deepEqual(fs.readFileSync(path.join(host.appData, 'signature.png')), PNG);
    await shot(page, 'settings');
    const s = await settled(
      (d) =>
        d.settings.inst.sig === 'signature.png' && d.settings.donDefault && d.settings.inst.from,
    );
    assert.ok(s, 'the settings were saved');
    const inst = stored(host).settings.inst;
    assert.deepEqual(
      [inst.name, inst.reg, inst.addr, inst.phone, inst.approval, inst.signer, inst.from],
      [
        'עמותת אוהל משה',
        '580123456',
        'רחוב הדוגמה 5',
        '02-5555555',
        '4455',
        'יוסף גבאי',
        '2026-01-01',
      ],
    );
    // A file that is no picture is refused in words, and the signature stays.
    await page.setInputFiles('#signatureFile', {
      name: 'a.png',
      mimeType: 'image/png',
      buffer: Buffer.from('GIF89a....'),
    });
    assert.ok(
      await until(async () =>
        /PNG או JPEG/.test(await page.locator('#signatureOut').textContent()),
      ),
    );
    assert.equal(stored(host).settings.inst.sig, 'signature.png');
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });

  it('checks the ID number as it is typed and keeps only a valid one', async () => {
    const page = await windowOn(DOC);
    await page.locator('#list .ci', { hasText: 'דן כהן' }).click();
    await page.fill('#detailIdNumber', '123456789');
    assert.match(await page.locator('#detailIdNumberWhy').textContent(), /ספרת הביקורת/);
    await page.locator('#detailIdNumber').blur();
    assert.match(await toast(page), /ספרת הביקורת/);
    assert.equal(stored(host).members[0].idNum, undefined, 'a wrong number is not kept');
    await page.fill('#detailIdNumber', '39337423');
    assert.equal(
      await page.locator('#detailIdNumberWhy').count(),
      0,
      'a valid number has no complaint',
    );
    await page.locator('#detailIdNumber').blur();
    await page.fill('#detailEmail', 'dan@example.test');
    await page.locator('#detailEmail').blur();
    await page.check('#detailConsent');
    const c = await settled((d) => d.members[0].consent === true && d.members[0].email).then(
      () => stored(host).members[0],
    );
    assert.deepEqual(
      [c.idNum, c.email, c.consent, c.consentOn],
      ['039337423', 'dan@example.test', true, '2026-02-10'],
    );
    assert.equal(await page.locator('#detailIdNumber').inputValue(), '039337423');
    await shot(page, 'card');
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });

  it("keeps a household member's own ID number, checked", async () => {
    const page = await windowOn(
      ledger([{ id: 'r', name: 'רות לוי', house: [{ id: 'h1', role: 'child', first: 'נועה' }] }]),
    );
    await page.locator('#list .ci', { hasText: 'רות לוי' }).click();
    await page.click('#main [data-he="h1"]');
    await page.fill('#householdIdNumber', '123456789');
    await page.click('#householdSave');
    assert.match(await toast(page), /ספרת הביקורת/);
    assert.equal(stored(host).members[0].house[0].idNum, undefined);
    await page.fill('#householdIdNumber', '12345678-2');
    await page.click('#householdSave');
    assert.ok(await settled((d) => d.members[0].house[0].idNum === '123456782'));
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });

  it('records a donation from the quick entry with a receipt of its own series', async () => {
    const page = await windowOn(DOC);
    await page.locator('#list .ci', { hasText: 'דן כהן' }).click();
    await page.selectOption('#quickKind', 'pay');
    assert.ok(await page.locator('#quickDonation').isVisible(), 'a payment can be a donation');
    await page.selectOption('#quickDonation', '1');
    await page.selectOption('#quickMethod', 'check');
    await page.fill('#quickCheque', '778899');
    await page.fill('#quickBank', 'הפועלים');
    await page.fill('#quickAmount', '360');
    await shot(page, 'quick');
    await page.click('#quickAdd button[type=submit]');
    assert.match(await toast(page), /קבלה מס׳ 8/);
    const e = (await settled((d) => d.entries.length === 2)) && stored(host).entries[1];
    assert.deepEqual(
      [e.kind, e.amt, e.don, e.drec, e.rec, e.method, e.chk, e.bank, e.rep],
      ['pay', 360, true, 8, 4, 'check', '778899', 'הפועלים', ''],
    );
    assert.equal(stored(host).settings.drec, 9);
    await page.locator('#toastBtns button', { hasText: 'קבלה על תרומה' }).click();
    await page.click('#askYes');
    assert.ok(await until(() => page.jobs.length === 1));
    assert.equal(page.jobs[0].data.don, e.id);
    // A payment not marked is no donation.
    await page.selectOption('#quickKind', 'pay');
    await page.fill('#quickAmount', '20');
    await page.click('#quickAdd button[type=submit]');
    await settled((d) => d.entries.length === 3);
    assert.equal(stored(host).entries[2].drec, undefined);
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
    // A member of the household gives in his own name.
    const house = ledger([
      {
        id: 'r',
        name: 'רות לוי',
        house: [{ id: 'h1', role: 'child', first: 'נועה', idNum: '123456782' }],
      },
    ]);
    const p2 = await windowOn(house);
    await p2.locator('#list .ci', { hasText: 'רות לוי' }).click();
    await p2.selectOption('#quickKind', 'pay');
    assert.equal(await p2.locator('#quickDonor').isVisible(), false, 'asked only for a donation');
    await p2.selectOption('#quickDonation', '1');
    assert.deepEqual(await p2.locator('#quickDonor option').allTextContents(), [
      'רות לוי',
      'נועה לוי',
    ]);
    await p2.selectOption('#quickDonor', 'h1');
    await p2.fill('#quickAmount', '18');
    await p2.click('#quickAdd button[type=submit]');
    const g = (await settled((d) => d.entries.length === 1)) && stored(host).entries[0];
    assert.deepEqual([g.by, g.drec], ['h1', 1]);
    assert.deepEqual(p2.errors, []);
    await savesQuiet(p2);
    await p2.close();
  });

  it('never changes a receipt in the editor: it cancels it by a receipt that refers to it', async () => {
    const page = await windowOn(DOC);
    await page.locator('#list .ci', { hasText: 'רות לוי' }).click();
    await page.locator('#main [data-t="g1"]').click();
    for (const id of ['#entryAmount', '#entryDate', '#entryKind', '#entryMethod', '#entryNote'])
      assert.ok(await page.locator(id).isDisabled(), id + ' is read only');
    assert.equal(await page.locator('#entrySave').isVisible(), false);
    assert.equal(await page.locator('#entryDelete').isVisible(), false);
    assert.match(await page.locator('#entryDonationNote').textContent(), /לא משנים ולא מוחקים/);
    await shot(page, 'editor');
    await page.click('#entryCancel');
    await page.click('#askYes');
    const d = await settled((x) => x.entries.length === 2);
    assert.ok(d);
    const [was, undo] = stored(host).entries;
    assert.deepEqual([was.amt, was.drec], [150, 7], 'the receipt stays as it was');
    assert.deepEqual(
      [undo.kind, undo.amt, undo.cancels, undo.drec, undo.member, undo.don],
      ['pay', -150, 7, 8, 'b', true],
    );
    // The balance is as before the payment: nothing owed, nothing in credit.
    assert.match(await page.locator('#main .bb').textContent(), /אין חוב/);
    // And the cancelled one is not cancelled again.
    await page.click('#askNo');
    await page.locator('#main [data-t="g1"]').click();
    assert.equal(await page.locator('#entryCancel').isVisible(), false);
    assert.match(await page.locator('#entryDonationNote').textContent(), /בוטלה בקבלה מס׳ 8/);
    // Nor do they go with their donor: he can be archived, not deleted.
    await page.click('[data-close="entryDlg"]');
    await page.click('#detailDelete');
    assert.match(await toast(page), /קבלות על תרומות, ואותן לא מוחקים/);
    assert.equal(stored(host).members.length, 2);
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });

  it('lists the receipts to report, exports them and records the numbers by hand and from a file', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'דן כהן', idNum: '039337423' },
        { id: 'b', name: 'רות לוי' },
      ],
      [
        { id: 'g1', member: 'a', date: '2026-01-05', kind: 'pay', amt: 100, drec: 1 },
        { id: 'g2', member: 'b', date: '2026-01-06', kind: 'pay', amt: 500, drec: 2 },
        { id: 'g3', member: 'a', date: '2026-01-07', kind: 'pay', amt: 50, drec: 3, repNo: 'OLD' },
      ],
    );
    const page = await windowOn(doc, '📊 דוחות');
    await page.click('#toReportBtn');
    assert.match(
      await page.locator('#toReportSum').textContent(),
      /2 קבלות עדיין לא דווחו, וקבלה אחת דווחה/,
    );
    const rows = await page.locator('#toReportList tbody tr').allInnerTexts();
    assert.equal(rows.length, 2);
    assert.match(rows[0], /רות לוי[\s\S]*אין מספר תעודת זהות[\s\S]*עוברות/);
    await shot(page, 'report');
    await page.click('#toReportXlsx');
    const out = path.join(host.home, 'Documents', 'Sorvel');
    assert.ok(
      await until(() => fs.existsSync(out) && fs.readdirSync(out).some((f) => f.endsWith('.xlsx'))),
    );
    assert.ok(
      await settled((d) => d.entries.filter((e) => e.rep === 'sent').length === 2),
      'marked sent',
    );

    await page.locator('#toReportList input[data-n="1"]').fill('N-1');
    await page.locator('#toReportList input[data-n="1"]').dispatchEvent('change');
    assert.ok(await settled((d) => d.entries[0].repNo === 'N-1' && d.entries[0].rep === 'done'));

    const csv = 'מס׳ קבלה,מספר דיווח\r\n2,N-2\r\n99,N-99\r\n';
    await page.setInputFiles('#toReportFile', {
      name: 'numbers.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(csv),
    });
    assert.ok(
      await until(async () =>
        /קבלה אחת[\s\S]*99/.test(await page.locator('#toReportOut').textContent()),
      ),
    );
    assert.ok(await settled((d) => d.entries[1].repNo === 'N-2'));
    assert.match(await page.locator('#toReportSum').textContent(), /כל הקבלות דווחו/);
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });

  it("prints a donor's year from the card and every donor's in the all-statements run", async () => {
    const page = await windowOn(DOC);
    await page.locator('#list .ci', { hasText: 'רות לוי' }).click();
    await page.click('#cardDonations');
    assert.deepEqual(await page.locator('#donorYearChoice option').allTextContents(), ['2026']);
    await page.click('#donorYearPrint');
    assert.ok(await until(() => page.jobs.length === 1));
    assert.deepEqual(
      [page.jobs[0].data.kind, page.jobs[0].data.member, page.jobs[0].data.year],
      ['donations', 'b', '2026'],
    );
    await page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click();
    await page.click('#allSheetsBtn');
    await page.locator('#allSheetsDlg label', { hasText: 'סיכומי תרומות' }).click();
    assert.match(
      await page.locator('#allSheetsSum').textContent(),
      /סיכום התרומות של 2026 לכל תורם: 1 תורמים/,
    );
    await page.click('#allSheetsPdf');
    assert.ok(await until(() => page.jobs.length === 2));
    const job = page.jobs[1];
    assert.deepEqual(
      [job.data.kind, job.data.year, job.data.data.members.map((c) => c.id)],
      ['donations', '2026', ['b']],
    );
    assert.deepEqual(page.errors, []);
    await savesQuiet(page);
    await page.close();
  });
});
