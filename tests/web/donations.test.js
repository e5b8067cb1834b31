'use strict';
// Donation receipts through the real host: the signature's picture kept in the data folder, the
// receipt as a PDF made by the real headless browser and read back with pdftotext, and the list
// for reporting as a workbook read by openpyxl and as CSV.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, pdfBrowser } = require('./lib/host');
const { loadCore } = require('./lib/core');

const Core = loadCore();
// A PNG of one pixel, and the first bytes of a JPEG and of a GIF.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(60, 1)]);
const GIF = Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1');
function uri(bytes, mime = 'image/png') {
  return 'data:' + mime + ';base64,' + bytes.toString('base64');
}

const LEDGER = {
  members: [{ id: 'dan', name: 'דן כהן', idNum: '039337423' }],
  entries: [
    {
      id: 'g1',
      member: 'dan',
      date: '2026-02-10',
      kind: 'pay',
      amt: 1234.5,
      method: 'check',
      chk: '778899',
      bank: 'הפועלים',
      don: true,
      drec: 41,
    },
    {
      id: 'g2',
      member: 'dan',
      date: '2026-03-01',
      kind: 'pay',
      amt: 90,
      method: 'cash',
      don: true,
      drec: 42,
      rep: 'done',
      repNo: 'R-5566',
    },
  ],
  settings: {
    name: 'בית הכנסת אוהל משה',
    inst: {
      name: 'עמותת אוהל משה',
      reg: '580123456',
      addr: 'רחוב הדוגמה 5 ירושלים',
      phone: '02-5555555',
      approval: '4455',
      from: '2026-01-01',
      to: '2026-12-31',
      signer: 'יוסף גבאי',
      sig: 'signature.png',
    },
  },
};

describe('the signature picture', () => {
  let host;
  before(async () => (host = await startHost()));
  after(async () => host && (await host.stop()));

  test('is kept by its bytes, replaced, refused when no picture, and removed', async () => {
    function at(n) {
      return path.join(host.appData, n);
    }
    let r = await host.api('/api/signature', {});
    assert.deepEqual(r.json, { name: '', uri: '' });

    // The type is read from the bytes: a PNG sent as a JPEG is kept as the PNG it is.
    r = await host.api('/api/signature', { data: uri(PNG, 'image/jpeg') });
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(r.json, { name: 'signature.png', uri: uri(PNG) });
    assert.deepEqual(fs.readFileSync(at('signature.png')), PNG);

    r = await host.api('/api/signature', { data: uri(JPEG, 'image/jpeg') });
    assert.deepEqual(r.json, { name: 'signature.jpg', uri: uri(JPEG, 'image/jpeg') });
    assert.equal(fs.existsSync(at('signature.png')), false, 'the picture before it is gone');

    const refused = [
      [uri(GIF, 'image/png'), 'failed', /PNG או JPEG/],
      [uri(Buffer.concat([PNG, Buffer.alloc(1 << 20)])), 'tooLarge', /מגה-בייט/],
      ['data:image/png;base64,***', 'body', /.+/],
      ['http://example.test/a.png', 'body', /.+/],
    ];
    for (const [data, code, why] of refused) {
      r = await host.api('/api/signature', { data });
      assert.equal(r.status, 400, data.slice(0, 40));
      assert.equal(r.json.code, code, data.slice(0, 40));
      assert.match(r.json.error, why);
    }
    r = await host.api('/api/signature', {});
    assert.equal(r.json.name, 'signature.jpg', 'a refused picture leaves the stored one');

    r = await host.api('/api/signature', { data: '' });
    assert.deepEqual(r.json, { name: '', uri: '' });
    assert.deepEqual(
      fs.readdirSync(host.appData).filter((n) => n.startsWith('signature')),
      [],
    );
  });
});

describe('receipts and the reporting list as files', () => {
  let host;
  before(async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-don-'));
    host = await startHost({ browser: pdfBrowser(dir) });
  });
  after(async () => host && (await host.stop()));

  test('the PDF of a donation receipt carries every detail and the signature', async () => {
    const r0 = await host.api('/api/signature', { data: uri(PNG) });
    assert.equal(r0.status, 200, r0.text);
    const r = await host.api('/api/pdf', {
      name: 'קבלה על תרומה 41',
      data: { data: LEDGER, don: 'g1' },
      parts: [],
    });
    assert.equal(r.status, 200, r.text);
    const text = execFileSync('pdftotext', [r.json.path, '-'], { encoding: 'utf8' });
    // pdftotext puts direction marks around the numbers in right-to-left lines, and moves the
    // spaces beside them: the text is compared without either.
    function bare(t) {
      return t.replace(/[\u200E\u200F\u202A-\u202E\s]/g, '');
    }
    const flat = bare(text);
    function has(words) {
      return flat.includes(bare(words));
    }
    const want = [
      'קבלה על תרומה',
      '41',
      'עמותת אוהל משה',
      '580123456',
      'רחוב הדוגמה 5 ירושלים',
      '02-5555555',
      'למוסד אישור מס הכנסה לעניין תרומות לפי סעיף 46 לפקודה',
      '4455',
      'דן כהן',
      '039337423',
      '1,234.50',
      'אלף מאתיים שלושים וארבעה שקלים חדשים וחמישים אגורות',
      '778899',
      'הפועלים',
      '10.2.26',
      'יוסף גבאי',
      'עדיין לא דווחה',
      'הזיכוי',
    ];
    for (const w of want) assert.ok(has(w), w + ' in:\n' + text);
    assert.doesNotMatch(text, /ממוחשב/);
    // The picture's own line ("image"; its transparency comes as an "smask" beside it).
    function pictures(file) {
      return execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' })
        .split('\n')
        .slice(2)
        .filter((l) => l.trim().split(/\s+/)[2] === 'image').length;
    }
    assert.equal(pictures(r.json.path), 1, 'the signature is the one picture');
    // Removed from the settings' folder, it leaves no empty frame behind.
    await host.api('/api/signature', { data: '' });
    const none = await host.api('/api/pdf', {
      name: 'בלי חתימה',
      data: { data: LEDGER, don: 'g1' },
      parts: [],
    });
    assert.equal(pictures(none.json.path), 0);

    // Sent by email to a consenting donor, reported: "מסמך ממוחשב" and the report's number.
    const m = await host.api('/api/pdf', {
      name: 'קבלה על תרומה 42',
      data: { data: LEDGER, don: 'g2', mailed: true },
      parts: [],
    });
    const mailed = execFileSync('pdftotext', [m.json.path, '-'], { encoding: 'utf8' });
    for (const w of ['מסמך ממוחשב', 'R-5566', 'תשעים שקלים חדשים'])
      assert.ok(bare(mailed).includes(bare(w)), w + ' in:\n' + mailed);
    assert.doesNotMatch(mailed, /עדיין לא/);
  });

  test('the reporting list goes out as a workbook and as CSV with every field', async () => {
    const d = Core.normalize(LEDGER);
    const t = Core.reportTable(d, Core.reportList(d));
    const x = await host.api('/api/xlsx', { name: t.file, sheet: Core.listSheet(t) });
    assert.equal(x.status, 200, x.text);
    const rows = JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import openpyxl,json,sys,datetime\n' +
          'ws=openpyxl.load_workbook(sys.argv[1]).active\n' +
          'f=lambda v: v.strftime("%Y-%m-%d") if isinstance(v,datetime.datetime) else v\n' +
          'print(json.dumps([[f(c.value) for c in r] for r in ws.iter_rows()]))',
        x.json.path,
      ]),
    );
    const head = rows.findIndex((r) => r[0] === 'מס׳ קבלה');
    assert.ok(head >= 0, JSON.stringify(rows));
    assert.deepEqual(rows[head], t.rows[0]);
    assert.deepEqual(rows[head + 1], [
      '41',
      'קבלה',
      null,
      '2026-02-10',
      'דן כהן',
      '039337423',
      1234.5,
      'צ\u05F3ק',
      '778899',
      'הפועלים',
      null,
      '580123456',
      'לא דווחה',
      null,
    ]);
    assert.deepEqual(rows[head + 2].slice(-2), ['דווחה', 'R-5566']);

    const c = await host.api('/api/csv', { name: t.file, text: Core.csv(t.rows) });
    assert.equal(c.status, 200, c.text);
    const back = Core.csvRows(Core.decodeFile(fs.readFileSync(c.json.path)).text);
    assert.deepEqual(back[1].slice(0, 7), [
      '41',
      'קבלה',
      '',
      '2026-02-10',
      'דן כהן',
      '039337423',
      '1234.5',
    ]);
  });
});
