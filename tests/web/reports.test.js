'use strict';
// The reports tab against the real host: twelve months of bars on one scale, the year's top ten,
// the monthly dues run and the two printed lists. The page's date is fixed; its timers run.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, endSession, openWindow, stored, until, toast } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const NOW = '2030-03-15T12:00:00';

let browser;
let host;

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// A window on the reports tab with the stored ledger read (doc, when given, is stored first).
function reportsOn(h, doc, now = NOW) {
  return openWindow(browser, h, { doc, now, tab: '📊 דוחות' });
}

// Each month row as shown: name, the widths of the upper and lower segments as written, the two texts.
function bars(page) {
  return page.locator('#bars .br').evaluateAll((rs) => {
    function width(i) {
      return (/width:\s*([^;]*)/.exec(i.getAttribute('style')) || [])[1];
    }
    return rs.map((r) => ({
      month: r.children[0].textContent,
      up: [...r.querySelectorAll('.up i')].map(width),
      dn: [...r.querySelectorAll('.dn i')].map(width),
      charged: r.children[2].textContent,
      got: r.children[3].textContent,
    }));
  });
}

function dues(page) {
  return page.locator('#duesBtn').evaluate((b) => [b.textContent, b.disabled]);
}
function ask(page) {
  return page.evaluate(() =>
    Base.$('askDlg').hidden
      ? null
      : ['askTitle', 'askText', 'askYes'].map((id) => Base.$(id).textContent),
  );
}

describe('the months', () => {
  it('shows twelve empty months, no top ten and no dues to charge on an empty ledger', async () => {
    const page = await reportsOn(host, Core.blank());
    const b = await bars(page);
    assert.deepEqual(
      b.map((m) => m.month),
      [
        'אפריל 2029',
        'מאי 2029',
        'יוני 2029',
        'יולי 2029',
        'אוגוסט 2029',
        'ספטמבר 2029',
        'אוקטובר 2029',
        'נובמבר 2029',
        'דצמבר 2029',
        'ינואר 2030',
        'פברואר 2030',
        'מרץ 2030',
      ],
    );
    for (const m of b) {
      assert.deepEqual(
        [m.up, m.dn, m.charged, m.got],
        [['0.00%', '0.00%', '0.00%'], ['0.00%'], 'חיובים 0 ₪', 'התקבל 0 ₪'],
      );
    }
    assert.equal(await page.locator('#topGivers').textContent(), 'עוד אין רישומים השנה.');
    assert.deepEqual(await dues(page), ['📅 חיוב דמי חבר למרץ 2030', true]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('measures every month against the largest figure of the year', async () => {
    const m = 'm';
    const doc = ledger(
      [{ id: m, name: 'משה כהן' }],
      [
        { member: m, date: '2030-01-10', kind: 'pay', amt: 400 }, // the year's largest figure
        { member: m, date: '2030-01-05', kind: 'neder', amt: 100 },
        { member: m, date: '2030-01-05', kind: 'dues', amt: 50 },
        { member: m, date: '2030-01-20', kind: 'charge', amt: 50 },
        { member: m, date: '2029-12-20', kind: 'neder', amt: 200 },
        { member: m, date: '2030-02-01', kind: 'adj', amt: 1000 }, // corrections are in no bar
        { member: m, date: '2029-03-31', kind: 'neder', amt: 5000 }, // a month before the twelve
        { member: m, date: '2030-03-01', kind: 'neder', amt: 37 },
      ],
    );
    const page = await reportsOn(host, doc);
    const b = Object.fromEntries((await bars(page)).map((x) => [x.month, x]));
    function row(x) {
      return [x.up, x.dn, x.charged, x.got];
    }
    assert.deepEqual(row(b['ינואר 2030']), [
      ['25.00%', '12.50%', '12.50%'],
      ['100.00%'],
      'חיובים 200 ₪',
      'התקבל 400 ₪',
    ]);
    assert.deepEqual(row(b['דצמבר 2029']), [
      ['50.00%', '0.00%', '0.00%'],
      ['0.00%'],
      'חיובים 200 ₪',
      'התקבל 0 ₪',
    ]);
    assert.deepEqual(row(b['פברואר 2030']), [
      ['0.00%', '0.00%', '0.00%'],
      ['0.00%'],
      'חיובים 0 ₪',
      'התקבל 0 ₪',
    ]);
    assert.deepEqual(row(b['מרץ 2030']), [
      ['9.25%', '0.00%', '0.00%'],
      ['0.00%'],
      'חיובים 37 ₪',
      'התקבל 0 ₪',
    ]);
    assert.deepEqual(row(b['אפריל 2029']), [
      ['0.00%', '0.00%', '0.00%'],
      ['0.00%'],
      'חיובים 0 ₪',
      'התקבל 0 ₪',
    ]);

    // As drawn: January's receipts fill their track, December's pledges half of theirs, from the right.
    const drawn = await page.locator('#bars .br').evaluateAll((rs) =>
      rs.map((r) => {
        function box(el) {
          return el.getBoundingClientRect();
        }
        const [up, dn] = r.querySelectorAll('.tr');
        return { up: box(up), dn: box(dn), ned: box(up.children[0]), got: box(dn.children[0]) };
      }),
    );
    const jan = drawn[9];
    const dec = drawn[8];
    assert.ok(Math.abs(jan.got.width - jan.dn.width) < 1, 'a full lower track');
    assert.ok(Math.abs(dec.ned.width - dec.up.width / 2) < 1, 'half an upper track');
    assert.ok(Math.abs(dec.ned.right - dec.up.right) < 1, 'starting at the right');
    assert.ok(jan.up.height > jan.dn.height * 2, 'the charges track is the tall one');
    await page.context().close();
  });
});

describe('the top ten', () => {
  it('lists the ten largest charges of the year, archived included, equal ones in the order added', async () => {
    const year = [50, 300, 200, 200, 150, 120, 110, 90, 80, 70, 60];
    const members = year.map((_, i) => ({ id: 'c' + i, name: 'מתפלל ' + i, arch: i === 2 }));
    members.push({ id: 'payer', name: 'משלם' }, { id: 'past', name: 'אשתקד' });
    const entries = year.map((amt, i) => ({
      member: 'c' + i,
      date: '2030-02-0' + (1 + (i % 9)),
      kind: 'neder',
      amt,
    }));
    // Kinds add up: dues and other charges count, payments and corrections do not, nor last year.
    entries[4] = { member: 'c4', date: '2030-01-01', kind: 'dues', amt: 100 };
    entries.push(
      { member: 'c4', date: '2030-03-02', kind: 'charge', amt: 50 },
      { member: 'payer', date: '2030-03-02', kind: 'pay', amt: 1000 },
      { member: 'payer', date: '2030-03-02', kind: 'adj', amt: 500 },
      { member: 'past', date: '2029-12-31', kind: 'neder', amt: 999 },
    );
    const page = await reportsOn(host, ledger(members, entries));
    const list = await page
      .locator('#topGivers tr')
      .evaluateAll((rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(list, [
      ['1', 'מתפלל 1', '300 ₪'],
      ['2', 'מתפלל 2', '200 ₪'],
      ['3', 'מתפלל 3', '200 ₪'],
      ['4', 'מתפלל 4', '150 ₪'],
      ['5', 'מתפלל 5', '120 ₪'],
      ['6', 'מתפלל 6', '110 ₪'],
      ['7', 'מתפלל 7', '90 ₪'],
      ['8', 'מתפלל 8', '80 ₪'],
      ['9', 'מתפלל 9', '70 ₪'],
      ['10', 'מתפלל 10', '60 ₪'],
    ]);
    await page.context().close();
  });
});

describe('the dues run', () => {
  it('is not offered while no active congregant has monthly dues', async () => {
    const page = await reportsOn(
      host,
      ledger([
        { name: 'בלי', dues: 0 },
        { name: 'בארכיון', dues: 50, arch: true },
      ]),
    );
    assert.deepEqual(await dues(page), ['📅 חיוב דמי חבר למרץ 2030', true]);
    await page.context().close();
  });

  it('charges the month once after the question, then reads as done until the month changes', async () => {
    const members = [
      { id: 'a', name: 'אברהם', dues: 50 },
      { id: 'b', name: 'בנימין', dues: 30 },
      { id: 'c', name: 'בלי דמי חבר', dues: 0 },
      { id: 'd', name: 'בארכיון', dues: 50, arch: true },
    ];
    const page = await reportsOn(host, ledger(members));
    assert.deepEqual(await dues(page), ['📅 חיוב דמי חבר למרץ 2030', false]);
    await page.click('#duesBtn');
    assert.deepEqual(await ask(page), [
      '📅 חיוב דמי חבר למרץ 2030?',
      'ייווסף חיוב ל-2 מתפללים שקבעתם להם דמי חבר, סה״כ 80 ₪. מתפלל שכבר חויב החודש לא יחויב שוב.',
      '📅 לחייב',
    ]);
    await page.click('#askYes');
    assert.equal(await toast(page), '✓ חויבו 2 מתפללים, סה״כ 80 ₪.');
    assert.deepEqual(await dues(page), ['✓ דמי חבר למרץ 2030 חויבו', true]);
    assert.deepEqual(
      (await bars(page)).at(-1).up,
      ['0.00%', '100.00%', '0.00%'],
      'the bars are drawn afresh',
    );

    const d = await until(() => {
      const s = stored(host);
      return s.entries.length ? s : null;
    });
    assert.deepEqual(
      d.entries.map((e) => [e.member, e.kind, e.amt, e.date, e.tag]),
      [
        ['a', 'dues', 50, '2030-03-01', '2030-03'],
        ['b', 'dues', 30, '2030-03-01', '2030-03'],
      ],
    );
    await page.context().close();

    // The run is in the document: done after a restart, and the next month is offered afresh.
    const later = await reportsOn(host, null, '2030-03-31T23:00:00');
    assert.deepEqual(await dues(later), ['✓ דמי חבר למרץ 2030 חויבו', true]);
    await later.context().close();
    const next = await reportsOn(host, null, '2030-04-01T08:00:00');
    assert.deepEqual(await dues(next), ['📅 חיוב דמי חבר לאפריל 2030', false]);
    await next.context().close();
  });
});

describe('the printed lists', () => {
  it('asks between print and PDF for the list of congregants and for the balances', async () => {
    const doc = ledger(
      [{ id: 'a', name: 'אברהם' }],
      [{ member: 'a', date: '2030-03-01', kind: 'neder', amt: 18 }],
    );
    const page = await reportsOn(host, doc);
    const sent = [];
    page.on('request', (r) => {
      const p = new URL(r.url()).pathname;
      if (p === '/api/print' || p === '/api/pdf') sent.push([p, r.postDataJSON()]);
    });
    // The real PDF export needs a real browser; here only what the page asks for counts.
    await page.route('**/api/pdf', (r) => r.fulfill({ json: { ok: true } }));
    function job(b) {
      return { ...b, data: { ...b.data, data: b.data.data.members.map((m) => m.name) } };
    }
    const lists = [
      {
        btn: '#printMembers',
        title: '🖨️ רשימת מתפללים',
        text: 'כל המתפללים שאינם בארכיון, לפי השם.',
        kind: { kind: 'list' },
        pdf: 'רשימת מתפללים 2030-03-15',
      },
      {
        btn: '#printDebts',
        title: '🖨️ יתרות לתשלום',
        text: 'כל המתפללים שיש להם יתרה, מהגדולה לקטנה.',
        kind: {},
        pdf: 'יתרות לתשלום 2030-03-15',
      },
    ];
    for (const l of lists) {
      const from = sent.length;
      await page.click(l.btn);
      assert.deepEqual(await ask(page), [l.title, l.text, '🖨️ הדפסה']);
      assert.equal(await page.locator('#askAlt').textContent(), '📄 PDF');
      await page.click('#askYes');
      await until(() => sent.length === from + 1);
      assert.deepEqual(
        [sent[from][0], job(sent[from][1])],
        ['/api/print', { data: { data: ['אברהם'], ...l.kind }, parts: [] }],
      );

      await page.click(l.btn);
      await page.click('#askAlt');
      await until(() => sent.length === from + 2);
      assert.deepEqual(
        [sent[from + 1][0], job(sent[from + 1][1])],
        ['/api/pdf', { name: l.pdf, data: { data: ['אברהם'], ...l.kind }, parts: [] }],
      );
    }
    assert.ok(
      await until(() =>
        host.calls('browser').some((a) => a.join(' ').includes('/kit?auto=1&job=')),
      ),
      'a print window',
    );
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
