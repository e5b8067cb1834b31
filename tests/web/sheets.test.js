'use strict';
// Spreadsheets as treasurers keep them, in Debian's chromium against the real host: lists that go
// out as Excel workbooks that openpyxl and LibreOffice read with their types, and as CSV that comes
// back unchanged.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { hostPerTest, acceptedHost, openWindow, stored, until, toast } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const FIXTURES = path.join(__dirname, 'fixtures');
const t = hostPerTest(); // a host of each test's own
function exportDir(h) {
  return path.join(h.home, 'Documents', 'Sorvel');
}
function exported(h, ext) {
  return fs.existsSync(exportDir(h))
    ? fs.readdirSync(exportDir(h)).filter((f) => f.endsWith(ext))
    : [];
}

// Exports one of the lists from the export dialog (what: its choice's label, and a period); the
// full path of the file written.
async function exportList(page, h, button, ext, what, from, to) {
  const had = exported(h, ext).length;
  await page.click('#exportBtn');
  if (what) await page.locator('#exportDlg label', { hasText: what }).click();
  if (from) await page.fill('#exportFrom', from);
  if (to) await page.fill('#exportTo', to);
  await page.click(button);
  assert.ok(await until(() => exported(h, ext).length === had + 1), 'a ' + ext + ' file');
  const files = exported(h, ext).map((f) => path.join(exportDir(h), f));
  return files.sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs)[0];
}

// A second host with an empty ledger, for a file to be imported into; stopped after fn.
async function intoBlank(browser, fn) {
  const host = await acceptedHost();
  const page = await openWindow(browser, host, { doc: Core.blank() });
  try {
    await fn(page, host);
  } finally {
    await page.context().close();
    await host.stop();
  }
}

async function importFile(page, file) {
  await page.setInputFiles('#importPick', file);
  await page.locator('#importDlg').waitFor();
}

// A workbook as openpyxl reads it: its sheets' names, direction, frozen cell, bold heading cells,
// column widths and every cell as [value, type, number format] (dates as their date keys).
const READ_XLSX = `
import datetime, json, openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def cell(c):
    v = c.value
    if isinstance(v, datetime.datetime): v = v.date().isoformat()
    return [v, c.data_type, c.number_format]
print(json.dumps({
    "sheets": wb.sheetnames,
    "rtl": ws.sheet_view.rightToLeft,
    "frozen": ws.freeze_panes,
    "bold": [c.font.b for c in ws[1]],
    "widths": [ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(ws.max_column)],
    "rows": [[cell(c) for c in r] for r in ws.iter_rows()],
}))
`;
function readXlsx(file) {
  return JSON.parse(
    execFileSync('/usr/bin/python3', ['-c', READ_XLSX, file], { encoding: 'utf8' }),
  );
}

// A file converted by LibreOffice headless (to: 'csv' or 'xlsx'), given to read(path of the result).
function libre(file, to, read) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-lo-'));
  try {
    const filter = to === 'csv' ? 'csv:Text - txt - csv (StarCalc):44,34,76' : 'xlsx';
    execFileSync(
      'libreoffice',
      [
        '-env:UserInstallation=file://' + path.join(dir, 'profile'),
        '--headless',
        '--convert-to',
        filter,
        '--outdir',
        dir,
        file,
      ],
      { stdio: 'pipe', timeout: 120000 },
    );
    return read(path.join(dir, path.basename(file).replace(/\.[a-z]+$/, '.' + to)));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
// A workbook as LibreOffice writes it into CSV (UTF-8, comma): its rows as Python reads them.
function libreCsv(file) {
  return libre(file, 'csv', (out) =>
    JSON.parse(
      execFileSync('/usr/bin/python3', [
        '-c',
        'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))))',
        out,
      ]),
    ),
  );
}

// What a congregant's card holds, phones by their digits alone (how they are written is the
// phone reader's to decide).
function card(c) {
  return [c.name, c.phone.replace(/\D/g, ''), c.addr, c.seat, c.tribe, c.dues, c.note];
}

// Phones by their digits without leading zeros: a phone kept as a number lost its 0, which the
// phone reader may give back.
function digits(p) {
  return p.replace(/\D/g, '').replace(/^0+/, '');
}

describe('importing Excel workbooks', () => {
  it('reads the first sheet of workbooks that openpyxl and LibreOffice wrote, through the same preview', async () => {
    const page = await t.window(Core.blank());
    await importFile(page, path.join(FIXTURES, 'members-openpyxl.xlsx'));
    assert.equal(
      await page.locator('#importFile').textContent(),
      'members-openpyxl.xlsx · 6 שורות · גיליון מתפללים · השורה הראשונה היא כותרות',
    );
    function cols() {
      return page.locator('#importColumns select').evaluateAll((s) => s.map((x) => x.value));
    }
    assert.deepEqual(await cols(), ['name', 'phone', 'seat', 'dues', '', 'note', 'note']);
    const table = await page.locator('#importColumns tbody').innerText();
    assert.match(
      table,
      /משה כהן\s+054-1234567\s+א1\s+50\s+1\.9\.2020\s+moshe@example\.com\s+גבאי\s+שני/,
    );
    assert.match(table, /אהרן לוי\s+507772222\s+007\s+36\.5\s+28\.2\.2021/);
    const sum = await page.locator('#importSum').innerText();
    assert.match(sum, /4 מתפללים חדשים יתווספו.*דמי החבר יעוגלו לשקלים שלמים בשורה אחת:/s);
    assert.ok(sum.includes('שורה 3: אהרן לוי · 36.5 ← ' + Core.money(37)), sum);
    // A column the card has no field for goes into the note, beside the others given to it.
    await page.selectOption('#importColumns select[data-col="4"]', 'note');
    assert.deepEqual(await cols(), ['name', 'phone', 'seat', 'dues', 'note', 'note', 'note']);
    await page.screenshot({ path: path.join(os.tmpdir(), 'sorvel-import-xlsx.png') });
    await page.click('#importGo');
    assert.ok(await until(() => stored(t.host).members.length === 4), 'the import was saved');
    function got(c) {
      return [c.name, digits(c.phone), c.seat, c.dues, c.note];
    }
    assert.deepEqual(stored(t.host).members.map(got), [
      ['משה כהן', '541234567', 'א1', 50, 'גבאי\nשני\nהצטרף: 1.9.2020\nדוא"ל: moshe@example.com'],
      ['אהרן לוי', '507772222', '007', 37, 'הצטרף: 28.2.2021'],
      ['יוסף מזרחי', '', '12', 0, ''],
      ['שרה אברהמי', '26543210', '', 1200, 'דוא"ל: sara@example.com'],
    ]);

    await importFile(page, path.join(FIXTURES, 'members-libre.xlsx'));
    assert.match(
      await page.locator('#importFile').textContent(),
      /^members-libre\.xlsx · 3 שורות · גיליון /,
    );
    assert.deepEqual(await cols(), ['name', 'phone', 'addr', 'seat', 'dues', '', 'note']);
    await page.selectOption('#importColumns select[data-col="5"]', 'note');
    assert.match(await page.locator('#importSum').innerText(), /שורה 2: דוד פרידמן · 36\.5 ←/);
    await page.click('#importGo');
    assert.ok(
      await until(() => stored(t.host).members.length === 6),
      'the second import was saved',
    );
    assert.deepEqual(
      stored(t.host)
        .members.slice(4)
        .map((c) => [c.name, digits(c.phone), c.addr, c.seat, c.dues, c.note]),
      [
        [
          'דוד פרידמן',
          '541111111',
          'רחוב הרצל 5, ירושלים',
          'ב2',
          37,
          'תאריך הצטרפות: 15.1.2019\nemail: david@example.com',
        ],
        ['רחל גולד', '31234567', '', 'ג3', 70, 'תאריך הצטרפות: 31.12.2018'],
      ],
    );
    assert.deepEqual(page.errors, []);
  });

  it('takes back a workbook of its own export, and says plainly when a file is no workbook', async () => {
    const members = [
      {
        id: 'a',
        name: 'בני לוי',
        phone: '054-1111111',
        seat: '007',
        tribe: 'levi',
        dues: 50,
        note: 'שתי\nשורות',
      },
      { id: 'b', name: '=1+1', addr: 'הרב קוק 12', seat: '12', note: ' =1+1' },
    ];
    const page = await t.window(ledger(members), { tab: '📊 דוחות' });
    const file = await exportList(page, t.host, '#exportXlsx', '.xlsx');
    await intoBlank(t.browser, async (into, host) => {
      await importFile(into, file);
      await into.click('#importGo');
      assert.ok(await until(() => stored(host).members.length === 2), 'the import was saved');
      assert.deepEqual(
        stored(host).members.map(card).sort(),
        members.map((m) => card(Core.member(m))).sort(),
      );

      // Bytes that only look like a workbook by their name.
      await into.setInputFiles('#importPick', {
        name: 'רשימה.xlsx',
        mimeType: 'application/octet-stream',
        buffer: Buffer.from('שם,טלפון\n'),
      });
      // The file is read and inflated before the message shows.
      const unreadable = /את קובץ האקסל אי אפשר לקרוא/;
      await until(async () => unreadable.test((await toast(into)) ?? ''));
      assert.match((await toast(into)) ?? '', unreadable);
      assert.deepEqual(into.errors, []);
    });
  });
});

describe('the CSV round trip', () => {
  it('brings back what went out: formulas kept as text, blanks before them, a note of several lines', async () => {
    const members = [
      { id: 'a', name: '=1+1', phone: '054-1111111', seat: '012', dues: 50, tribe: 'levi' },
      { id: 'b', name: 'בני לוי', note: ' =1+1', addr: 'הרב קוק 12, ירושלים' },
      { id: 'c', name: 'גדי כהן', note: '\u200f=1+1' },
      { id: 'd', name: 'דוד דהן', note: 'שורה ראשונה\nשורה "שנייה"\n\nאחרי שורה ריקה' },
      { id: 'e', name: 'הלל', note: "'=SUM(A1)", addr: '@בית' },
      { id: 'f', name: 'ורד', note: '\ufeff\u00a0-x' },
    ];
    const page = await t.window(ledger(members), { tab: '📊 דוחות' });
    const file = await exportList(page, t.host, '#exportCsv', '.csv');
    assert.match(path.basename(file), new RegExp('^רשימת מתפללים ' + Core.today() + '\\.csv$'));
    const want = members.map((m) => card(Core.member(m))).sort();

    await intoBlank(t.browser, async (into, host) => {
      await importFile(into, file);
      assert.match(await into.locator('#importSum').innerText(), /6 מתפללים חדשים יתווספו/);
      await into.click('#importGo');
      assert.ok(await until(() => stored(host).members.length === 6), 'the import was saved');
      assert.deepEqual(stored(host).members.map(card).sort(), want);
      assert.deepEqual(into.errors, []);
    });
    assert.deepEqual(page.errors, []);
  });

  it('writes dates with four-digit years that a spreadsheet reads as dates', async () => {
    const doc = ledger(
      [{ id: 'a', name: 'בני לוי' }],
      [
        { member: 'a', date: '2030-01-05', kind: 'neder', amt: 180 },
        { member: 'a', date: '1999-12-31', kind: 'pay', amt: 20 },
      ],
    );
    const page = await t.window(doc, { tab: '📊 דוחות' });
    const file = await exportList(
      page,
      t.host,
      '#exportCsv',
      '.csv',
      'רישומים בתקופה',
      '1999-01-01',
      '2030-12-31',
    );
    assert.match(path.basename(file), /^רישומים 1999-01-01–2030-12-31\.csv$/);
    // LibreOffice takes the file as a spreadsheet would and keeps what it recognised as dates.
    const rows = libre(file, 'xlsx', readXlsx).rows;
    assert.deepEqual(
      rows.slice(1).map((r) => r[0].slice(0, 2)),
      [
        ['1999-12-31', 'd'],
        ['2030-01-05', 'd'],
      ],
    );
    assert.deepEqual(page.errors, []);
  });
});

describe('lists as Excel workbooks', () => {
  it('writes the three lists right to left, the heading row bold and frozen, every value with its type', async () => {
    const doc = ledger(
      [
        {
          id: 'a',
          name: 'בני לוי',
          phone: '054-1111111',
          seat: '007',
          tribe: 'levi',
          dues: 50,
          note: 'שתי\nשורות',
        },
        { id: 'b', name: '=1+1', phone: '0501234567', addr: 'הרב קוק 12', seat: '12' },
      ],
      [
        { member: 'a', date: '2030-01-05', kind: 'neder', amt: 180.5, note: 'שלישי' },
        { member: 'a', date: '2030-02-01', kind: 'pay', amt: 100, method: 'cash', rec: 3 },
        { member: 'b', date: '2030-02-03', kind: 'neder', amt: 18 },
      ],
    );
    const page = await t.window(doc, { tab: '📊 דוחות' });

    const members = await exportList(page, t.host, '#exportXlsx', '.xlsx');
    assert.equal(path.basename(members), 'רשימת מתפללים ' + Core.today() + '.xlsx');
    let book = readXlsx(members);
    assert.deepEqual([book.sheets, book.rtl, book.frozen], [['רשימת מתפללים'], true, 'A2']);
    assert.deepEqual(book.bold, [true, true, true, true, true, true, true]);
    const TEXT = '@';
    assert.deepEqual(book.rows, [
      ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה'].map((h) => [h, 's', TEXT]),
      [
        ['=1+1', 's', TEXT],
        ['0501234567', 's', TEXT],
        ['הרב קוק 12', 's', TEXT],
        ['12', 's', TEXT],
        [null, 'n', 'General'],
        [0, 'n', '#,##0.00'],
        [null, 'n', 'General'],
      ],
      [
        ['בני לוי', 's', TEXT],
        ['054-1111111', 's', TEXT],
        [null, 'n', 'General'],
        ['007', 's', TEXT],
        ['לוי', 's', TEXT],
        [50, 'n', '#,##0.00'],
        ['שתי\nשורות', 's', TEXT],
      ],
    ]);
    // Each column as wide as its longest value (a line of it), and a little more.
    assert.ok(
      book.widths[0] >= 9 && book.widths[1] >= 12 && book.widths[6] >= 6,
      JSON.stringify(book.widths),
    );
    assert.deepEqual(libreCsv(members).slice(1), [
      ['=1+1', '0501234567', 'הרב קוק 12', '12', '', '0.00', ''],
      ['בני לוי', '054-1111111', '', '007', 'לוי', '50.00', 'שתי\nשורות'],
    ]);

    const balances = await exportList(page, t.host, '#exportXlsx', '.xlsx', 'יתרות לתשלום');
    book = readXlsx(balances);
    assert.deepEqual(book.rows.slice(1), [
      [
        ['בני לוי', 's', TEXT],
        ['054-1111111', 's', TEXT],
        ['007', 's', TEXT],
        ['2030-02-01', 'd', 'dd/mm/yyyy'],
        [80.5, 'n', '#,##0.00'],
      ],
      [
        ['=1+1', 's', TEXT],
        ['0501234567', 's', TEXT],
        ['12', 's', TEXT],
        [null, 'n', 'General'],
        [18, 'n', '#,##0.00'],
      ],
    ]);

    const entries = await exportList(
      page,
      t.host,
      '#exportXlsx',
      '.xlsx',
      'רישומים בתקופה',
      '2030-01-01',
      '2030-01-31',
    );
    assert.equal(path.basename(entries), 'רישומים 2030-01-01–2030-01-31.xlsx');
    book = readXlsx(entries);
    assert.deepEqual(book.rows[1], [
      ['2030-01-05', 'd', 'dd/mm/yyyy'],
      ['בני לוי', 's', TEXT],
      ['נדר / עלייה', 's', TEXT],
      ['שלישי', 's', TEXT],
      [180.5, 'n', '#,##0.00'],
      [null, 'n', 'General'],
      [null, 'n', 'General'],
      [null, 'n', 'General'],
    ]);
    assert.deepEqual(libreCsv(entries)[1], [
      '05/01/2030',
      'בני לוי',
      'נדר / עלייה',
      'שלישי',
      '180.50',
      '',
      '',
      '',
    ]);
    assert.ok(
      await until(() => t.host.calls('xdg-open').length >= 3),
      'each workbook opened with its program',
    );
    assert.deepEqual(page.errors, []);
  });
});
