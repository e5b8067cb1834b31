'use strict';
// Mail from the window, in Debian's chromium against the real host and a real SMTP server
// (aiosmtpd with STARTTLS and a login, on certificates made with openssl): the account in the
// settings with its test message, a document from the card with the card's log, and a run over
// many with its progress, what failed and who has no address.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSession, endSession, openWindow, until, savedAfter } = require('./lib/window');
const { ledger } = require('./lib/core');
const { makeCerts, startSmtp, readMessage, envelope } = require('../mail/server');
const { pdfBrowser } = require('./lib/host');

const USER = 'gabbai@shul.test';
const PASSWORD = 'app-password-5678';
const SHOTS = path.resolve(__dirname, '../../test-results/screens');

let dir;
let certs;
let smtp;
let browser;
let host;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-mailw-'));
  certs = makeCerts(path.join(dir, 'certs'));
  smtp = await startSmtp({
    dir: path.join(dir, 'box'),
    cert: certs.good,
    user: USER,
    password: PASSWORD,
  });
  ({ browser, host } = await startSession({ browser: pdfBrowser(dir) }));
});
after(async () => {
  await endSession({ browser, host });
  await smtp?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

const DOC = ledger(
  [
    { id: 'a', name: 'בני לוי', phone: '052-7777777' },
    { id: 'b', name: 'אבי כהן' },
  ],
  [
    { member: 'a', date: '2030-06-01', kind: 'neder', amt: 180 },
    { member: 'a', date: '2030-07-01', kind: 'pay', amt: 100, method: 'cash', rec: 4 },
  ],
  { settings: { name: 'אהל משה', rec: 5 } },
);

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

async function fillAccount(page, password) {
  await page.fill('#mailServer', '127.0.0.1');
  await page.fill('#mailPort', String(smtp.port));
  await page.selectOption('#mailSecurity', 'starttls');
  await page.fill('#mailUser', USER);
  await page.fill('#mailPassword', password);
  await page.fill('#mailFromName', 'גבאי אהל משה');
  await page.fill('#mailFrom', 'gabbai@shul.test');
  await page.fill('#mailAuthority', certs.ca);
  await page.fill('#mailPause', '0.02');
}

describe('the account in the settings', () => {
  it('tests the account in plain words, keeps the password from the page, and takes the text', async () => {
    const bodies = [];
    const page = await openWindow(browser, host, { doc: DOC, bodies: true });
    page.on('response', async (r) => {
      if (new URL(r.url()).pathname.startsWith('/api/mail'))
        bodies.push(await r.text().catch(() => ''));
    });
    await page.click('#settingsBtn');
    await page.click('#settingsMail');
    await fillAccount(page, 'not-the-password');
    await page.click('#mailTest');
    await until(
      async () => !(await page.locator('#mailOut').textContent()).startsWith('שולחים'),
      20000,
    );
    assert.match(await page.locator('#mailOut').textContent(), /^השרת סירב לשם המשתמש או לסיסמה/);
    assert.equal(await page.locator('#mailOut.bad').count(), 1);
    assert.equal(smtp.messages().length, 0);

    await page.fill('#mailPassword', PASSWORD);
    await page.click('#mailTest');
    await until(async () => (await page.locator('#mailOut').textContent()).startsWith('✓'), 20000);
    assert.equal(
      await page.locator('#mailOut').textContent(),
      '✓ הודעת בדיקה נשלחה אל \u2068gabbai@shul.test\u2069. בדקו שהיא הגיעה לתיבת הדואר.',
    );
    assert.equal(smtp.messages().length, 1);
    assert.equal(readMessage(smtp.messages()[0]).fromName, 'גבאי אהל משה');
    await shot(page, 'mail-account');

    // Opened again, the password is not in the field, and the page never got it.
    await page.click('#mailDlg .x');
    await page.click('#settingsMail');
    await until(async () => (await page.inputValue('#mailServer')) === '127.0.0.1');
    assert.equal(await page.inputValue('#mailPassword'), '');
    assert.match(await page.getAttribute('#mailPassword', 'placeholder'), /שמורה/);
    assert.ok(bodies.length > 3);
    assert.ok(!bodies.some((b) => b.includes(PASSWORD)), 'the password came back to the page');

    const from = page.saves.length;
    await page.fill('#mailMessage', 'שלום {שם}, מצורף. יתרה {יתרה}. {ביתכנסת}');
    assert.equal(
      (await savedAfter(page, from)).settings.mmsg,
      'שלום {שם}, מצורף. יתרה {יתרה}. {ביתכנסת}',
    );
    await page.context().close();
  });
});

describe('from the card', () => {
  it('sends the statement or a year\u2019s summary as a PDF, and the card keeps what went', async () => {
    const page = await openWindow(browser, host, { now: '2031-01-10T12:00:00' });
    await page.locator('#list .ci', { hasText: 'בני לוי' }).click();
    await page.click('#cardMail');
    assert.deepEqual(await page.locator('#mailCardWhat option').allTextContents(), [
      'דף חשבון',
      'סיכום 2030',
      'אישור תשלום מס׳ 4',
    ]);
    const before = smtp.messages().length;
    await page.fill('#mailCardTo', 'benny@home.test');
    await page.click('#mailCardSend');
    await until(
      async () => (await page.locator('#mailCardOut').textContent()).startsWith('✓'),
      30000,
    );
    assert.equal(
      await page.locator('#mailCardOut').textContent(),
      '✓ דף חשבון נשלח אל \u2068benny@home.test\u2069.',
    );
    assert.equal(smtp.messages().length, before + 1);
    const file = smtp.messages().at(-1);
    assert.deepEqual(envelope(file), ['gabbai@shul.test', 'benny@home.test']);
    const m = readMessage(file);
    assert.equal(m.subject, 'דף חשבון בני לוי – אהל משה');
    assert.equal(m.text.trim(), 'שלום בני לוי, מצורף. יתרה 80 ₪. אהל משה');
    assert.equal(m.attachments[0].filename, 'דף חשבון בני לוי.pdf');
    assert.ok(m.attachments[0].pdfText.includes('בני לוי'));
    await until(async () => (await page.locator('#mailCardLog .row').count()) === 1);
    assert.match(await page.locator('#mailCardLog .row').textContent(), /benny@home\.test/);
    await shot(page, 'mail-card');
    await page.click('#mailCardDlg .x');
    await until(async () =>
      (await page.locator('#cardMailLog').textContent()).includes('benny@home.test'),
    );
    assert.match(
      await page.locator('#cardMailLog').textContent(),
      /^✉️ נשלח לאחרונה בדוא״ל: דף חשבון בני לוי, אל \u2068benny@home\.test\u2069/,
    );

    // Any year's summary from the period dialog.
    await page.click('#cardYear');
    await page.selectOption('#periodYear', '2030');
    await page.click('#periodMail');
    assert.equal(await page.locator('#mailCardWhat option').first().textContent(), 'סיכום 2030');
    await page.fill('#mailCardTo', 'benny@home.test');
    await page.click('#mailCardSend');
    await until(
      async () => (await page.locator('#mailCardOut').textContent()).startsWith('✓'),
      30000,
    );
    assert.equal(readMessage(smtp.messages().at(-1)).subject, 'סיכום 2030 בני לוי – אהל משה');
    await until(async () => (await page.locator('#mailCardLog .row').count()) === 2);
    await page.context().close();
  });
});

describe('everyone at once', () => {
  it('sends each his own statement with a progress bar, lists who has no address, and goes on after the server failed', async () => {
    const box = path.join(dir, 'box-run');
    let failing = await startSmtp({
      dir: box,
      cert: certs.good,
      user: USER,
      password: PASSWORD,
      closeAfter: 2,
    });
    const port = failing.port;
    try {
      const acc = {
        server: '127.0.0.1',
        port,
        security: 'starttls',
        user: USER,
        password: PASSWORD,
      };
      Object.assign(acc, {
        fromName: 'גבאי',
        fromAddress: 'gabbai@shul.test',
        caFile: certs.ca,
        pauseMs: 20,
      });
      assert.equal((await host.api('/api/mail', acc)).status, 200);
      const people = [
        { id: 'a', name: 'אבי כהן', email: 'avi@home.test' },
        { id: 'b', name: 'בני לוי', email: 'benny@home.test' },
        { id: 'c', name: 'גדי מזרחי' },
        { id: 'd', name: 'דני שלום', email: 'not an address' },
        { id: 'e', name: 'הלל פרץ', email: 'hillel@home.test' },
      ];
      const doc = ledger(
        people,
        people.map((c) => ({ member: c.id, date: '2030-06-01', kind: 'neder', amt: 50 })),
        { settings: { name: 'אהל משה' } },
      );
      const page = await openWindow(browser, host, {
        doc,
        now: '2031-01-10T12:00:00',
        tab: 'דוחות',
      });
      const prints = [];
      page.on('request', (r) => {
        if (new URL(r.url()).pathname === '/api/print') prints.push(r.postDataJSON());
      });
      await page.click('#allSheetsBtn');
      await page.locator('#allSheetsDlg label', { hasText: 'כל המתפללים' }).click();
      assert.equal(
        await page.locator('#allSheetsMailSum').textContent(),
        'ל-3 מהם יש כתובת דוא״ל.',
      );
      await page.click('#allSheetsMail');
      await until(
        async () => (await page.locator('#mailRunSum').textContent()).includes('אין חיבור לשרת'),
        60000,
      );
      assert.equal(await page.locator('#mailRunList .row .ok').count(), 2);
      assert.equal(await page.locator('#mailRunList .row .wait').count(), 1);
      assert.equal(await page.locator('#mailRunGo').isVisible(), true);
      assert.equal(
        await page.locator('#mailRunBar').evaluate((b) => [b.value, b.max].join('/')),
        '2/3',
      );
      assert.equal(await page.locator('#mailRunNoneTitle').textContent(), 'בלי כתובת דוא״ל: 2');
      assert.equal(await page.locator('#mailRunNone').textContent(), 'גדי מזרחי, דני שלום');
      await shot(page, 'mail-run-stopped');
      await page.click('#mailRunPrint');
      assert.ok(await until(() => prints.length === 1));
      assert.equal(prints[0].data.kind, 'statements');
      assert.deepEqual(prints[0].data.data.members.map((c) => c.id).sort(), ['c', 'd']);

      // The server is back; the run goes on from the reports tab where it stopped.
      await failing.stop();
      failing = await startSmtp({
        dir: box,
        cert: certs.good,
        user: USER,
        password: PASSWORD,
        port,
      });
      await page.click('#mailRunDlg .x');
      await page.click('#allSheetsBtn');
      await until(() => page.locator('#allSheetsGo').isVisible());
      assert.equal(
        await page.locator('#allSheetsGo').textContent(),
        '▶ להמשיך את השליחה בדוא״ל שנעצרה (נשלחו 2 מתוך 3)',
      );
      await page.click('#allSheetsGo');
      await until(() => page.locator('#mailRunGo').isVisible());
      // Who has no address is kept with the list, and their pages print from there too.
      assert.equal(await page.locator('#mailRunNone').textContent(), 'גדי מזרחי, דני שלום');
      await page.click('#mailRunPrint');
      assert.ok(await until(() => prints.length === 2));
      assert.deepEqual(prints[1].data.data.members.map((c) => c.id).sort(), ['c', 'd']);
      await page.click('#mailRunGo');
      await until(
        async () => (await page.locator('#mailRunSum').textContent()).startsWith('✓'),
        60000,
      );
      assert.equal(
        await page.locator('#mailRunSum').textContent(),
        '✓ השליחה הסתיימה. נשלחו 3 מתוך 3.',
      );
      assert.equal(
        await page.locator('#mailRunBar').evaluate((b) => [b.value, b.max].join('/')),
        '3/3',
      );
      await shot(page, 'mail-run-done');
      const sent = failing.messages().map((f) => readMessage(f));
      assert.deepEqual(sent.map((m) => m.to).sort(), [
        'avi@home.test',
        'benny@home.test',
        'hillel@home.test',
      ]);
      for (const m of sent) {
        const c = people.find((x) => x.email === m.to);
        assert.equal(m.attachments[0].filename, 'דף חשבון ' + c.name + '.pdf');
        assert.ok(m.attachments[0].pdfText.includes(c.name));
        for (const other of people)
          if (other !== c)
            assert.ok(
              !m.attachments[0].pdfText.includes(other.name),
              other.name + ' in ' + c.name + '\u2019s statement',
            );
      }
      await page.context().close();
    } finally {
      await failing.stop();
    }
  });
});

describe('donations', () => {
  it('a donation receipt goes only with consent and says it is computerised; the donors\u2019 summaries go to each', async () => {
    const acc = {
      server: '127.0.0.1',
      port: smtp.port,
      security: 'starttls',
      user: USER,
      password: PASSWORD,
    };
    Object.assign(acc, {
      fromName: 'גבאי',
      fromAddress: 'gabbai@shul.test',
      caFile: certs.ca,
      pauseMs: 20,
    });
    assert.equal((await host.api('/api/mail', acc)).status, 200);
    const doc = ledger(
      [
        { id: 'a', name: 'אבי כהן', email: 'avi@home.test', idNum: '000000018' },
        {
          id: 'b',
          name: 'בני לוי',
          email: 'benny@home.test',
          idNum: '000000026',
          consent: true,
          consentOn: '2030-01-01',
        },
      ],
      [
        {
          member: 'a',
          date: '2030-05-01',
          kind: 'pay',
          amt: 360,
          method: 'cash',
          don: true,
          drec: 1,
        },
        {
          member: 'b',
          date: '2030-06-01',
          kind: 'pay',
          amt: 500,
          method: 'cash',
          don: true,
          drec: 2,
        },
      ],
      { settings: { name: 'אהל משה', drec: 3 } },
    );
    const page = await openWindow(browser, host, { doc, now: '2031-01-10T12:00:00' });
    await page.locator('#list .ci', { hasText: 'אבי כהן' }).click();
    await page.click('#cardMail');
    await page.selectOption('#mailCardWhat', { label: 'קבלה על תרומה מס׳ 1 (לא אפשרי)' });
    assert.match(await page.locator('#mailCardWhy').textContent(), /הסכמתו לקבלות ממוחשבות/);
    assert.equal(await page.locator('#mailCardSend').isDisabled(), true);
    await page.click('#mailCardDlg .x');

    await page.locator('#list .ci', { hasText: 'בני לוי' }).click();
    await page.click('#cardMail');
    const before = smtp.messages().length;
    await page.selectOption('#mailCardWhat', { label: 'קבלה על תרומה מס׳ 2' });
    await page.click('#mailCardSend');
    await until(
      async () => (await page.locator('#mailCardOut').textContent()).startsWith('✓'),
      30000,
    );
    const m = readMessage(smtp.messages().at(-1));
    assert.equal(smtp.messages().length, before + 1);
    assert.equal(m.subject, 'קבלה על תרומה 2 – אהל משה');
    assert.ok(
      m.attachments[0].pdfText.includes('מסמך ממוחשב'),
      'the receipt does not say it is computerised',
    );
    await page.click('#mailCardDlg .x');

    // Every donor's summary of the year, each to his own address.
    await page.locator('.tabs [role=tab]', { hasText: 'דוחות' }).click();
    await page.click('#allSheetsBtn');
    await page.locator('#allSheetsDlg label', { hasText: 'סיכומי תרומות' }).click();
    await page.selectOption('#allSheetsYear', '2030');
    await page.click('#allSheetsMail');
    await until(
      async () => (await page.locator('#mailRunSum').textContent()).startsWith('✓'),
      60000,
    );
    const got = smtp
      .messages()
      .slice(before + 1)
      .map((f) => readMessage(f));
    assert.deepEqual(got.map((x) => [x.to, x.attachments[0].filename]).sort(), [
      ['avi@home.test', 'סיכום תרומות 2030 אבי כהן.pdf'],
      ['benny@home.test', 'סיכום תרומות 2030 בני לוי.pdf'],
    ]);
    await page.context().close();
  });
});
