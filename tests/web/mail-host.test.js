'use strict';
// Mail from the host to a real SMTP server (Debian's aiosmtpd with STARTTLS and a login, on
// certificates the test makes with openssl): the stored account, one message with its PDF read
// back by Python's email package, the faults a user meets, and a list that stops and goes on.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, freePort, pdfBrowser } = require('./lib/host');
const { until } = require('./lib/window');
const { loadCore } = require('./lib/core');
const { makeCerts, startSmtp, readMessage, envelope } = require('../mail/server');

const Core = loadCore();
const D = Core.sample();
const payer = D.members.find((m) => D.entries.some((e) => e.kind === 'pay' && e.member === m.id));

const USER = 'gabbai@shul.test';
const PASSWORD = 'app-password-1234';

function account(port, more = {}) {
  return {
    server: '127.0.0.1',
    port,
    security: 'starttls',
    user: USER,
    password: PASSWORD,
    fromName: 'גבאי בית הכנסת',
    fromAddress: 'gabbai@shul.test',
    caFile: certs.ca,
    pauseMs: 20,
    ...more,
  };
}

async function finished(host, id, ms = 60000) {
  let job;
  await until(async () => {
    job = (await host.api('/api/mail/job?id=' + id)).json.job;
    return job.state !== 'running';
  }, ms);
  return job;
}

let dir;
let certs;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-mail-'));
  certs = makeCerts(path.join(dir, 'certs'));
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

describe('the mail account', () => {
  let host;
  before(async () => (host = await startHost()));
  after(async () => host && (await host.stop()));

  test('is kept for the user alone and its password never goes back to the page', async () => {
    const none = await host.api('/api/mail');
    assert.deepEqual(none.json, { account: null });
    assert.equal((await host.api('/api/mail', account(2525))).status, 200);
    const file = path.join(host.appData, 'mail.json');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);

    const got = await host.api('/api/mail');
    assert.ok(!got.text.includes(PASSWORD), 'the password came back: ' + got.text);
    assert.equal(got.json.account.hasPassword, true);
    assert.equal(got.json.account.server, '127.0.0.1');
    assert.equal(got.json.account.fromName, 'גבאי בית הכנסת');
    assert.ok(!(await host.mainPage()).includes(PASSWORD));

    // Saved again without a password, the stored one stays; an empty one clears it.
    const rest = account(2526);
    delete rest.password;
    assert.equal((await host.api('/api/mail', rest)).status, 200);
    assert.equal((await host.api('/api/mail')).json.account.hasPassword, true);
    assert.equal((await host.api('/api/mail')).json.account.port, 2526);
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.equal((await host.api('/api/mail', { ...rest, password: '' })).status, 200);
    assert.equal((await host.api('/api/mail')).json.account.hasPassword, false);
  });

  test('refuses what it could not send with', async () => {
    const cases = [
      [{ server: 'smtp.example.org/x' }, 'שם השרת לא תקין'],
      [{ server: '' }, 'שם השרת לא תקין'],
      [{ port: 0 }, 'הפורט צריך להיות מספר בין 1 ל-65535'],
      [{ port: 70000 }, 'הפורט צריך להיות מספר בין 1 ל-65535'],
      [{ fromAddress: 'gabbai at shul' }, 'כתובת הדוא״ל לא תקינה'],
      [{ fromAddress: 'a@b.test\r\nBcc: x@y.test' }, 'כתובת הדוא״ל לא תקינה'],
      [{ security: 'none' }, 'המידע שנשלח לא תקין'],
    ];
    for (const [change, message] of cases) {
      const r = await host.api('/api/mail', account(2525, change));
      assert.equal(r.status, 400, JSON.stringify(change));
      assert.deepEqual(r.json, { error: message, code: 'body' }, JSON.stringify(change));
    }
  });

  test('sends nothing before it is set up', async () => {
    const fresh = await startHost();
    try {
      const r = await fresh.api('/api/mail/test', {});
      assert.equal(r.status, 400);
      assert.equal(r.json.code, 'noMail');
    } finally {
      await fresh.stop();
    }
  });
});

describe('sending', () => {
  let host;
  let smtp;
  before(async () => {
    host = await startHost({ browser: pdfBrowser(dir) });
    smtp = await startSmtp({
      dir: path.join(dir, 'box-one'),
      cert: certs.good,
      user: USER,
      password: PASSWORD,
    });
  });
  after(async () => {
    await smtp?.stop();
    await host?.stop();
  });

  test('a statement goes as a PDF with a Hebrew subject and file name', async () => {
    await host.api('/api/mail', account(smtp.port));
    const item = {
      to: 'cohen@home.test',
      name: payer.name,
      who: payer.id,
      kind: 'statement',
      subject: 'דף חשבון – ' + payer.name + ' – ' + D.settings.name,
      text: 'שלום ' + payer.name + ',\nמצורף דף החשבון.\n\nבברכה',
      file: 'דף חשבון ' + payer.name,
      data: { data: D, member: payer.id },
    };
    const r = await host.api('/api/mail/send', item);
    assert.equal(r.status, 200, r.text);
    const job = await finished(host, r.json.job);
    assert.equal(job.state, 'done', JSON.stringify(job));
    assert.equal(job.items[0].state, 'sent');

    const files = smtp.messages();
    assert.equal(files.length, 1);
    assert.deepEqual(envelope(files[0]), ['gabbai@shul.test', 'cohen@home.test']);
    const m = readMessage(files[0]);
    assert.equal(m.subject, item.subject);
    assert.equal(m.fromName, 'גבאי בית הכנסת');
    assert.equal(m.fromAddress, 'gabbai@shul.test');
    assert.equal(m.to, 'cohen@home.test');
    assert.equal(m.text.replace(/\r\n/g, '\n').trimEnd(), item.text);
    assert.ok(m.crlf, 'a line ends in a bare LF');
    assert.ok(m.longest <= 78, 'a line of ' + m.longest + ' characters');
    assert.match(m.messageId, /^<[0-9a-f]+@shul\.test>$/);
    assert.ok(!Number.isNaN(Date.parse(m.date)));
    assert.equal(m.attachments.length, 1);
    const a = m.attachments[0];
    assert.equal(a.type, 'application/pdf');
    assert.equal(a.filename, 'דף חשבון ' + payer.name + '.pdf');
    assert.equal(a.name, a.filename, 'the older readers\u2019 name= differs');
    assert.ok(a.pdfText.includes(payer.name), 'the PDF does not name the congregant');

    // The card's log: what went to whom, and when.
    const log = (await host.api('/api/mail/log?who=' + encodeURIComponent(payer.id))).json.entries;
    assert.equal(log.length, 1);
    assert.equal(log[0].to, 'cohen@home.test');
    assert.equal(log[0].kind, 'statement');
    assert.equal(log[0].sent, true);
    assert.ok(Math.abs(Date.parse(log[0].at) - Date.now()) < 120000);
    assert.deepEqual((await host.api('/api/mail/log?who=nobody')).json.entries, []);
  });

  test('the test message reaches the sender\u2019s own address', async () => {
    await host.api('/api/mail', account(smtp.port, { security: 'starttls' }));
    const before = smtp.messages().length;
    const r = await host.api('/api/mail/test', {});
    const job = await finished(host, r.json.job);
    assert.equal(job.state, 'done', JSON.stringify(job));
    const files = smtp.messages();
    assert.equal(files.length, before + 1);
    const m = readMessage(files.at(-1));
    assert.equal(m.to, 'gabbai@shul.test');
    assert.equal(m.subject, 'הודעת בדיקה');
  });

  test('each fault gives its own words and sends nothing', async () => {
    const downPort = await freePort();
    const wrong = await startSmtp({
      dir: path.join(dir, 'box-wrong'),
      cert: certs.wrongName,
      user: USER,
      password: PASSWORD,
    });
    try {
      const cases = [
        [
          'a wrong password',
          account(smtp.port, { password: 'nope' }),
          'auth',
          'השרת סירב לשם המשתמש או לסיסמה',
        ],
        ['a server that is down', account(downPort), 'reach', 'אין חיבור לשרת הדוא״ל'],
        [
          'a certificate for another name',
          account(wrong.port),
          'certificate',
          'תעודת האבטחה של השרת אינה תקפה',
        ],
        [
          'a certificate of an unknown authority',
          account(smtp.port, { caFile: '' }),
          'certificate',
          'תעודת האבטחה של השרת אינה תקפה',
        ],
        [
          'an authority file that is not there',
          account(smtp.port, { caFile: path.join(dir, 'no-such-ca.pem') }),
          'secure',
          'קובץ רשות האישורים שבהגדרות לא נמצא',
        ],
      ];
      for (const [what, acc, fault, words] of cases) {
        const before = smtp.messages().length + wrong.messages().length;
        assert.equal((await host.api('/api/mail', acc)).status, 200);
        const r = await host.api('/api/mail/test', {});
        const job = await finished(host, r.json.job);
        assert.equal(job.fault, fault, what + ': ' + JSON.stringify(job));
        assert.ok(job.error.startsWith(words), what + ': ' + job.error);
        assert.equal(job.sent, 0, what);
        assert.notEqual(job.items[0].state, 'sent', what);
        assert.equal(smtp.messages().length + wrong.messages().length, before, what);
      }
    } finally {
      await wrong.stop();
    }
  });

  test('a donation receipt goes only with the donor\u2019s consent', async () => {
    await host.api('/api/mail', account(smtp.port));
    const item = {
      to: 'donor@home.test',
      name: 'תורם',
      who: payer.id,
      kind: 'donation',
      subject: 'קבלה',
      text: 'מצורפת קבלה',
      file: 'קבלה',
    };
    for (const body of [item, { ...item, consent: false }]) {
      const r = await host.api('/api/mail/send', body);
      assert.equal(r.status, 400);
      assert.equal(r.json.code, 'consent');
    }
    const list = await host.api('/api/mail/bulk', {
      items: [{ ...item, to: 'a@home.test', consent: true }, item],
    });
    assert.equal(list.json.code, 'consent');
    const ok = await host.api('/api/mail/send', { ...item, consent: true });
    assert.equal(ok.status, 200, ok.text);
    assert.equal((await finished(host, ok.json.job)).state, 'done');
  });
});

describe('all at once', () => {
  test('a list of 50 stops where the server failed and goes on from there', async () => {
    const box = path.join(dir, 'box-bulk');
    let host = await startHost({ browser: pdfBrowser(dir) });
    let smtp = await startSmtp({
      dir: box,
      cert: certs.good,
      user: USER,
      password: PASSWORD,
      closeAfter: 19,
    });
    const port = smtp.port;
    try {
      await host.api('/api/mail', account(port));
      const items = Array.from({ length: 50 }, (_, i) => ({
        to: `m${i + 1}@home.test`,
        name: payer.name,
        who: 'w' + (i + 1),
        kind: 'statement',
        subject: 'דף חשבון ' + (i + 1),
        text: 'מצורף דף החשבון',
        file: 'דף חשבון ' + (i + 1),
        data: { data: D, member: payer.id },
      }));
      const r = await host.api('/api/mail/bulk', {
        items,
        none: ['בלי כתובת'],
        print: { kind: 'statements' },
      });
      assert.equal(r.status, 200, r.text);
      let job = await finished(host, r.json.job, 240000);
      assert.equal(job.state, 'stopped');
      assert.equal(job.fault, 'reach');
      assert.equal(job.sent, 19);
      assert.deepEqual(
        job.items.map((it) => it.state),
        [...Array(19).fill('sent'), ...Array(31).fill('waiting')],
      );
      // While it is stopped the host ends; the next one finds the list where it was.
      await host.kill();
      host = await startHost({ root: host.root, browser: pdfBrowser(dir) });
      job = (await host.api('/api/mail/job')).json.job;
      assert.equal(job.state, 'stopped');
      assert.equal(job.sent, 19);
      assert.deepEqual([job.none, job.print], [['בלי כתובת'], { kind: 'statements' }]);

      await smtp.stop();
      smtp = await startSmtp({ dir: box, cert: certs.good, user: USER, password: PASSWORD, port });
      const again = await host.api('/api/mail/bulk', { resume: true });
      assert.equal(again.status, 200, again.text);
      job = await finished(host, again.json.job, 240000);
      assert.equal(job.state, 'done', JSON.stringify(job.error));
      assert.equal(job.sent, 50);
      const to = smtp.messages().map((f) => envelope(f)[1]);
      assert.deepEqual(to.sort(), items.map((it) => it.to).sort(), 'each once');
      const log = fs
        .readFileSync(path.join(host.appData, 'mail-log.jsonl'), 'utf8')
        .trim()
        .split('\n');
      assert.equal(log.length, 50);
    } finally {
      await smtp.stop();
      await host.stop();
    }
  });
});
