'use strict';
// The congregants tab as the treasurer works in it, in Debian's chromium against the real host:
// finding people, recording and correcting entries, receipts, the card's details, archive and
// delete, adding a congregant, and the WhatsApp reminder handed to the host's link route.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { hostPerTest, until, toast, savedAfter, savesQuiet } = require('./lib/window');
const { loadCore, ledger } = require('./lib/core');

const Core = loadCore();
const NO_AMOUNT = 'כותבים סכום.';

const t = hostPerTest(undefined, { bodies: true }); // a host of each test's own
function windowOn(doc) {
  return t.window(doc);
}

// The document of the next save after `from` saves (the page saves 400 ms after a change).

function names(page) {
  return page.locator('#list .ci b').allTextContents();
}
function focused(page) {
  return page.evaluate(() => document.activeElement.id);
}

// The header's ➕ and its dialog, answered with a name and, if given, a phone and dues.
async function addByDialog(page, name, { phone, dues } = {}) {
  await page.click('#addMemberBtn');
  await page.locator('#newMemberDlg').waitFor();
  await page.fill('#newMemberName', name);
  if (phone !== undefined) await page.fill('#newMemberPhone', phone);
  if (dues !== undefined) await page.fill('#newMemberDues', dues);
  await page.click('#newMemberAdd');
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

async function record(page, { kind = 'neder', amount, note }) {
  await page.selectOption('#quickKind', kind);
  await page.fill('#quickAmount', amount);
  if (note) await page.fill('#quickNote', note);
  await page.press('#quickAmount', 'Enter');
}

describe('finding congregants', () => {
  // Six people: one owes 150, one archived owes 500, one has 30 in credit, the rest owe nothing.
  const doc = ledger(
    [
      { id: 'a', name: 'אבי כהן', phone: '050-1234567', seat: 'א1', tribe: 'kohen' },
      { id: 'b', name: 'בני לוי', phone: '052-7777777', seat: 'א10' },
      { id: 'c', name: 'גדי 050', seat: 'א2' },
      { id: 'd', name: 'דן' },
      { id: 'e', name: 'הלל', arch: true },
      { id: 'f', name: 'ורד', seat: '05' },
    ],
    [
      { member: 'a', kind: 'neder', amt: 150 },
      { member: 'e', kind: 'neder', amt: 500 },
      { member: 'f', kind: 'pay', amt: 30, method: 'cash', rec: 1 },
    ],
  );
  doc.settings.nameOrder = 'last'; // the list sorts by the first word

  it('searches names in either word order, seats by their beginning and phones from three digits on, within the filter', async () => {
    const page = await windowOn(doc);
    assert.deepEqual(await names(page), ['אבי כהן', 'בני לוי', 'גדי 050', 'דן', 'ורד']);
    assert.equal(await page.locator('#memberCount').textContent(), '5 מתפללים');
    const cases = [
      { q: '050', want: ['אבי כהן', 'גדי 050'] }, // a phone and a name
      { q: '05', want: ['גדי 050', 'ורד'] }, // two digits: names and seats only
      { q: 'א1', want: ['אבי כהן', 'בני לוי'] }, // the seats א1 and א10
      { q: 'א', want: ['אבי כהן', 'בני לוי', 'גדי 050'] }, // any seat of the row, and the name אבי
      { q: 'כהן אבי', want: ['אבי כהן'] }, // the other order
      { q: 'כהן, אבי', want: ['אבי כהן'] },
      { q: 'כהן דן', want: [] }, // every word must be in the one name
      { q: '  כהן ', want: ['אבי כהן'] },
      { q: 'לוי', fl: 'owe', want: [], empty: '🎉 אין יתרות לתשלום' },
      { q: '', fl: 'owe', want: ['אבי כהן'] }, // the archived one owes more, yet stays out
      { q: '', fl: 'arch', want: ['הלל'] },
      { q: 'zzz', want: [], empty: 'אין מתפללים' },
    ];
    for (const c of cases) {
      await page
        .locator('.cgl .seg label', {
          hasText: { all: 'כולם', owe: 'חייבים', arch: 'ארכיון' }[c.fl || 'all'],
        })
        .click();
      await page.fill('#memberSearch', c.q);
      assert.deepEqual(await names(page), c.want, JSON.stringify(c));
      assert.equal(
        await page.locator('#memberCount').textContent(),
        c.want.length === 1 ? 'מתפלל אחד' : c.want.length + ' מתפללים',
      );
      if (c.empty) assert.equal(await page.locator('#list .empty').textContent(), c.empty);
    }
    assert.deepEqual(page.errors, []);
  });

  it('sorts by Hebrew name, balance, seat and this year, ties in the order they were added', async () => {
    const page = await windowOn(doc);
    const cases = [
      ['name', ['אבי כהן', 'בני לוי', 'גדי 050', 'דן', 'ורד']],
      ['bal', ['אבי כהן', 'בני לוי', 'גדי 050', 'דן', 'ורד']],
      ['seat', ['ורד', 'אבי כהן', 'גדי 050', 'בני לוי', 'דן']], // א2 before א10, no seat last
      ['year', ['אבי כהן', 'בני לוי', 'גדי 050', 'דן', 'ורד']],
    ];
    for (const [by, want] of cases) {
      await page.selectOption('#sort', by);
      assert.deepEqual(await names(page), want, by);
    }
    // Sorted by this year, each item tells what it came to; a credit shows with its minus sign.
    assert.equal(await page.locator('.ci[data-c="a"] .y').textContent(), 'השנה 150 ₪');
    assert.equal(await page.locator('.ci[data-c="f"] .m').textContent(), '−30 ₪');
    assert.equal(
      await page.locator('.ci[data-c="a"] small').first().textContent(),
      'מקום א1 · כהן · 050-1234567',
    );
    await page.selectOption('#sort', 'name');
    assert.equal(await page.locator('.ci .y').count(), 0);
  });

  it('draws only what is in sight of a long list, and the arrow keys still walk all of it', async () => {
    const many = ledger(
      Array.from({ length: 3000 }, (_, i) => ({
        id: 'm' + i,
        name: 'מתפלל ' + String(i).padStart(4, '0'),
      })),
    );
    const page = await windowOn(many);
    assert.equal(await page.locator('#memberCount').textContent(), '3,000 מתפללים');
    assert.ok((await page.locator('#list .ci').count()) < 200);
    await page.locator('#list').evaluate((l) => (l.scrollTop = l.scrollHeight));
    await until(async () => (await names(page)).includes('מתפלל 2999'));
    await page.locator('.ci', { hasText: 'מתפלל 2999' }).focus();
    await page.keyboard.press('Home');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.c), 'm0');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator('#main h2', { hasText: 'מתפלל 0003' }).waitFor();
  });

  it('draws only the rows in sight of a long account, the running balance right to the oldest', async () => {
    const entries = Array.from({ length: 600 }, (_, i) => ({
      id: 'x' + i,
      member: 'a',
      amt: i + 1,
      date: Core.addDays('2020-01-01', i),
    }));
    const page = await windowOn(ledger([{ id: 'a', name: 'אבי כהן' }], entries));
    await openCard(page, 'אבי כהן');
    const rows = page.locator('#main tbody tr:not(.sp)');
    assert.ok((await rows.count()) < 120);
    assert.match(await rows.first().textContent(), /^22\.8\.21.*600 ₪180,300 ₪/);
    await page.locator('#main .ents').evaluate((b) => (b.scrollTop = b.scrollHeight));
    const oldest = page.locator('#main tbody tr:not(.sp)').last();
    await until(async () => /^1\.1\.20/.test(await oldest.textContent()));
    assert.match(await oldest.textContent(), /^1\.1\.20.*1 ₪1 ₪/);
    // A redraw of the same card keeps the place it was scrolled to.
    await record(page, { amount: '5' });
    assert.match(await page.locator('#main tbody tr:not(.sp)').last().textContent(), /^1\.1\.20/);
  });
});

describe('recording on the card', () => {
  it('records a payment with the new balance, a receipt number and the receipt at hand', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }], [{ member: 'a', kind: 'neder', amt: 150 }]);
    doc.settings.rec = 7;
    const page = await windowOn(doc);
    await openCard(page, 'אבי כהן');
    assert.equal(await page.locator('#main .bb').textContent(), 'יתרה לתשלום150 ₪');
    assert.equal(
      await page.locator('#quickMethodField').evaluate((f) => getComputedStyle(f).visibility),
      'hidden',
    );
    await page.selectOption('#quickKind', 'pay');
    assert.equal(
      await page.locator('#quickMethodField').evaluate((f) => getComputedStyle(f).visibility),
      'visible',
    );
    await page.selectOption('#quickMethod', 'check');
    const n = page.saves.length;
    await record(page, { kind: 'pay', amount: '100' });
    assert.equal(await toast(page), '✓ נרשם תשלום של 100 ₪. יתרה: 50 ₪.');
    assert.equal(await page.locator('#main .bb b').textContent(), '50 ₪');
    // Ready for the next amount: the form is fresh and the focus is back in it.
    assert.equal(await until(async () => (await focused(page)) === 'quickAmount'), true);
    // The kind stays for the next entry on this card.
    assert.deepEqual(
      await page.$eval('#quickAdd', (f) => [
        f.quickKind.value,
        f.quickAmount.value,
        f.quickDate.value,
      ]),
      ['pay', '', Core.today()],
    );
    const saved = await savedAfter(page, n);
    const pay = saved.entries.at(-1);
    assert.deepEqual(
      [pay.kind, pay.amt, pay.method, pay.rec, saved.settings.rec],
      ['pay', 100, 'check', 7, 8],
    );
    assert.match(
      await page.locator('#main tbody tr').first().textContent(),
      /💰 תשלום · צ\u05F3ק \(אישור 7\)100 ₪50 ₪/,
    );

    const printed = [];
    page.on(
      'request',
      (r) => r.url().endsWith('/api/print') && printed.push(JSON.parse(r.postData())),
    );
    await page.locator('#toastBtns button', { hasText: '🧾 אישור תשלום' }).click();
    assert.equal(await page.locator('#askTitle').textContent(), '🧾 אישור תשלום מס\u05F3 7');
    assert.equal(await page.locator('#askText').textContent(), '100 ₪ מאת אבי כהן.');
    await page.click('#askYes');
    assert.ok(await until(() => printed.length));
    assert.equal(printed[0].data.rec, pay.id);
    assert.deepEqual(printed[0].parts, []);
    assert.deepEqual(page.errors, []);
  });

  it('refuses a missing, zero or negative amount and fills in the monthly dues', async () => {
    const page = await windowOn(ledger([{ id: 'a', name: 'אבי כהן', dues: 45 }]));
    await openCard(page, 'אבי כהן');
    for (const [amount, said] of [
      ['', NO_AMOUNT],
      ['0', NO_AMOUNT],
      ['-5', /^סכום בלי מינוס.*"תיקון"/],
      ['סכום', /^הסכום לא מובן/],
      ['50,5', /^פסיק/],
    ]) {
      await record(page, { amount });
      if (typeof said === 'string') assert.equal(await toast(page), said, JSON.stringify(amount));
      else assert.match(await toast(page), said, JSON.stringify(amount));
      assert.equal(await focused(page), 'quickAmount');
    }
    assert.equal(await page.locator('#main tbody tr').count(), 0);
    assert.equal(await page.locator('#main .empty').textContent(), 'עוד אין רישומים.');
    await page.fill('#quickAmount', '');
    await page.selectOption('#quickKind', 'dues');
    assert.equal(await page.inputValue('#quickAmount'), '45');
    await page.press('#quickAmount', 'Enter');
    assert.equal(await toast(page), '✓ נרשם 45 ₪. יתרה: 45 ₪.');
    // Letters and marks copied from a chat read as they are meant, and the field says what it takes.
    assert.match(await page.getAttribute('#quickAmount', 'title'), /ח״י \(18\)/);
    await record(page, { amount: '\u200Fח״י\u200E' });
    assert.equal(await toast(page), '✓ נרשם 18 ₪. יתרה: 63 ₪.');
  });

  it('shows a credit without its sign in the card', async () => {
    const page = await windowOn(
      ledger([{ id: 'a', name: 'אבי כהן' }], [{ member: 'a', kind: 'pay', amt: 30 }]),
    );
    await openCard(page, 'אבי כהן');
    assert.equal(await page.locator('#main .bb').textContent(), 'יתרת זכות30 ₪');
    assert.equal(await page.locator('.ci .m').textContent(), '−30 ₪');
  });
});

describe('the entry editor', () => {
  function edit(page, row) {
    return page.locator('#main tbody tr').nth(row).locator('[data-t]').click();
  }

  it('stores a correction as typed and every other kind as its amount without sign', async () => {
    const page = await windowOn(
      ledger(
        [{ id: 'a', name: 'אבי כהן' }],
        [{ id: 'x', member: 'a', amt: 150, date: '2020-01-01' }],
      ),
    );
    await openCard(page, 'אבי כהן');
    await record(page, { amount: '20', note: 'נדר' });
    const cases = [
      { kind: 'adj', amount: '-20', amt: -20, bal: '130 ₪' },
      { kind: 'neder', amount: '-20', amt: 20, bal: '170 ₪' },
      { kind: 'pay', amount: '-20', amt: 20, bal: '130 ₪', rec: 1 }, // a payment gets its number
      { kind: 'charge', amount: '25', amt: 25, bal: '175 ₪', rec: 1 }, // and keeps it
      { kind: 'charge', amount: 'ל״ו', amt: 36, bal: '186 ₪', rec: 1 }, // letters, as pledges are said
    ];
    for (const c of cases) {
      await edit(page, 0);
      assert.equal(await page.isVisible('#entryDlg'), true);
      await page.selectOption('#entryKind', c.kind);
      assert.equal(await page.isVisible('#entryReceipt'), c.kind === 'pay');
      await page.fill('#entryAmount', c.amount);
      const n = page.saves.length;
      await page.click('#entrySave');
      assert.equal(await page.isVisible('#entryDlg'), false);
      assert.equal(await page.locator('#main .bb b').textContent(), c.bal, c.kind);
      const e = (await savedAfter(page, n)).entries.at(-1);
      assert.deepEqual([e.kind, e.amt, e.rec], [c.kind, c.amt, c.rec || 0], c.kind);
    }
    // A zero leaves the dialog open and the entry as it was.
    await edit(page, 0);
    await page.fill('#entryAmount', '0');
    await page.click('#entrySave');
    assert.equal(await toast(page), NO_AMOUNT);
    assert.equal(await page.isVisible('#entryDlg'), true);
    assert.equal(await page.locator('#main .bb b').textContent(), '186 ₪');
    // Nor is what could be read two ways guessed: the field says why, and nothing changes.
    await page.fill('#entryAmount', '1.000');
    assert.match(await page.getAttribute('#entryAmount', 'title'), /עד שתי ספרות/);
    await page.click('#entrySave');
    assert.match(await toast(page), /עד שתי ספרות/);
    assert.equal(await page.isVisible('#entryDlg'), true);
    assert.equal(await page.locator('#main .bb b').textContent(), '186 ₪');
  });

  it('deletes an entry and puts it back at its old place with its receipt number', async () => {
    const entries = [
      { id: 'e1', member: 'a', amt: 50, date: '2020-01-01' },
      { id: 'e2', member: 'a', kind: 'pay', amt: 20, date: '2020-01-02', rec: 4 },
      { id: 'e3', member: 'a', amt: 10, date: '2020-01-03' },
    ];
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }], entries);
    const page = await windowOn(doc);
    await openCard(page, 'אבי כהן');
    await edit(page, 1); // newest first: the payment
    assert.equal(await page.inputValue('#entryAmount'), '20');
    let n = page.saves.length;
    await page.click('#entryDelete');
    // The payment carries a receipt number: it goes only when asked twice.
    await page.click('#askYes');
    assert.equal(await toast(page), 'הרישום נמחק.');
    assert.equal(await page.locator('#main .bb b').textContent(), '60 ₪');
    // The card's opening saved too, a moment before: the deletion's save is the one to wait for.
    function ids() {
      return page.saves
        .at(-1)
        ?.entries.map((e) => e.id)
        .join();
    }
    assert.equal(await until(() => page.saves.length > n && ids() === 'e1,e3'), true, ids());
    await savedAfter(page, n);
    n = page.saves.length;
    await page.locator('#toastBtns button', { hasText: '↩ ביטול' }).click();
    assert.equal(await page.locator('#main .bb b').textContent(), '40 ₪');
    assert.deepEqual((await savedAfter(page, n)).entries, doc.entries);
  });
});

describe('drawing again after a change', () => {
  // What the list and the card show, as markup; a draw after a change keeps what did not change
  // and draws the rest anew, and must come to what a window drawing the same ledger afresh shows.
  // Which item holds the list's one tab stop follows where the focus has been, and is left out.
  function drawn(page) {
    return page.evaluate(() => {
      function $(s) {
        return document.querySelector(s).innerHTML;
      }
      return {
        cards: $('#cards'),
        list: $('#list').replace(/ tabindex="(0|-1)"/g, ''),
        stops: document.querySelectorAll('#list [tabindex="0"]').length,
        head: $('#main .ch'),
        acts: $('#main .acts'),
        rows: $('#main .ents tbody'),
        seats: $('#detailSeats'),
        yahrzeits: $('#cardYahrzeit'),
        household: $('#cardHousehold'),
      };
    });
  }

  it('shows after each of a run of changes what a fresh window shows of the same ledger', async () => {
    const entries = [];
    for (let i = 0; i < 8; i++)
      entries.push({
        id: 'e' + i,
        member: i % 3 ? 'a' : 'b',
        amt: 10 + i,
        date: '2020-01-0' + (i + 1),
      });
    entries[2].kind = 'pay';
    entries[2].rec = 1;
    const doc = ledger(
      [
        {
          id: 'a',
          name: 'אבי כהן',
          seat: 'א1',
          house: [{ id: 'h1', role: 'spouse', first: 'שרה' }],
        },
        { id: 'b', name: 'בני לוי' },
        { id: 'c', name: 'גדי' },
      ],
      entries,
      { yz: [{ id: 'y1', member: 'a', name: 'משה', date: '2001-03-04' }], settings: { rec: 2 } },
    );
    const page = await windowOn(doc);
    await openCard(page, 'אבי כהן');
    async function edit(row, fill) {
      await page.locator('#main tbody tr').nth(row).locator('[data-t]').click();
      await fill();
      await page.click('#entrySave');
      await page.locator('#entryDlg').waitFor({ state: 'hidden' });
    }
    const steps = [
      ['an entry recorded', () => record(page, { amount: '20', note: 'נדר' })],
      ['the newest corrected', () => edit(0, () => page.fill('#entryAmount', '25'))],
      [
        'the oldest corrected: every balance after it moves',
        () => edit(4, () => page.fill('#entryAmount', '3')),
      ],
      ['one made a payment', () => edit(2, () => page.selectOption('#entryKind', 'pay'))],
      [
        'one deleted',
        async () => {
          await page.locator('#main tbody tr').nth(1).locator('[data-t]').click();
          await page.click('#entryDelete');
          await page.locator('#entryDlg').waitFor({ state: 'hidden' });
        },
      ],
      [
        "another's entry, and back",
        async () => {
          await openCard(page, 'בני לוי');
          await record(page, { kind: 'pay', amount: '5' });
          await openCard(page, 'אבי כהן');
        },
      ],
      [
        'a seat taken',
        async () => {
          await page.fill('#detailSeat', 'א1 א2');
          await page.press('#detailSeat', 'Tab');
          await until(
            async () => (await page.locator('.ci.on small').textContent()) === 'מקום א1 א2',
          );
        },
      ],
    ];
    for (const [what, step] of steps) {
      // Away to another tab and back: the change is then not the first draw of a fresh card.
      await page.click('#tabReports');
      await page.click('#tabMembers');
      await page.locator('#main h2').waitFor();
      const n = page.saves.length;
      await step();
      const after = await drawn(page);
      await savedAfter(page, n);
      await page.reload();
      await page.locator('#main h2', { hasText: 'אבי כהן' }).waitFor();
      assert.deepEqual(await drawn(page), after, what);
    }
  });
});

describe('the card', () => {
  it('commits each detail when it changes, keeps a name that is cleared, and keeps the focus moving', async () => {
    const page = await windowOn(ledger([{ id: 'a', name: 'אבי כהן', dues: 30 }]));
    await openCard(page, 'אבי כהן');
    // Each with the field the Tab key moves on to.
    const cases = [
      ['#detailName', '', { name: 'אבי כהן' }, 'detailPhone'],
      ['#detailName', '  אבי   כהן הלוי ', { name: 'אבי כהן הלוי' }, 'detailPhone'],
      ['#detailPhone', '050 123', { phone: '050 123' }, 'detailAddress'],
      ['#detailSeat', ' ב7 ', { seat: 'ב7' }, 'detailTribe'],
      ['#detailDues', '1,200', { dues: 1200 }, 'detailNote'],
      ['#detailNote', '  כמו שכתוב ', { note: '  כמו שכתוב ' }, 'detailArchive'],
    ];
    for (const [sel, value, want, next] of cases) {
      const n = page.saves.length;
      await page.fill(sel, value);
      await page.press(sel, 'Tab');
      const m = (await savedAfter(page, n)).members[0];
      for (const [k, v] of Object.entries(want))
        assert.equal(m[k], v, sel + ' ' + JSON.stringify(value));
      // The card was redrawn, and the Tab still landed on the next field.
      assert.equal(await focused(page), next, sel);
    }
    await page.selectOption('#detailTribe', 'levi');
    await until(
      async () =>
        (await page.locator('.ci small').first().textContent()) === 'מקום ב7 · לוי · 050 123',
    );
    assert.equal(await page.locator('#main h2').textContent(), 'אבי כהן הלוי');
    const n0 = page.saves.length;
    await page.fill('#detailDues', '0');
    await page.press('#detailDues', 'Tab');
    await until(async () => (await page.inputValue('#detailDues')) === '');
    assert.equal(await page.getAttribute('#detailDues', 'placeholder'), 'בלי');
    // Dues are whole shekels: anything else is marked, said, and not stored; letters read as said.
    assert.ok(await until(() => page.saves.length > n0 && page.saves.at(-1).members[0].dues === 0));
    const kept = page.saves.length;
    await page.fill('#detailDues', '12.7');
    await page.press('#detailDues', 'Tab');
    assert.equal(await toast(page), 'דמי חבר בשקלים שלמים');
    assert.deepEqual(
      await page.locator('#detailDues').evaluate((f) => [f.classList.contains('bad'), f.title]),
      [true, 'דמי חבר בשקלים שלמים'],
    );
    assert.equal(page.saves.length, kept);
    await page.fill('#detailDues', 'ק״ח');
    await page.press('#detailDues', 'Tab');
    assert.equal((await savedAfter(page, kept)).members[0].dues, 108);

    // Straight from typing to a button: the redraw the change brings must not swallow the click.
    const n = page.saves.length;
    await page.fill('#detailAddress', 'רחוב הגפן 3');
    await page.click('#detailArchive');
    const m = (await savedAfter(page, n)).members[0];
    assert.deepEqual([m.addr, m.arch], ['רחוב הגפן 3', true]);
  });

  it('archives the open congregant out of the list and keeps the card open', async () => {
    const page = await windowOn(
      ledger([
        { id: 'a', name: 'אבי כהן' },
        { id: 'b', name: 'בני לוי' },
      ]),
    );
    await openCard(page, 'בני לוי');
    const n = page.saves.length;
    await page.click('#detailArchive');
    assert.deepEqual(await names(page), ['אבי כהן']);
    assert.equal(await page.locator('#main h2').textContent(), 'בני לוי📦 בארכיון');
    assert.equal(await page.locator('#detailArchive').textContent(), '↩ מהארכיון');
    const saved = await savedAfter(page, n);
    assert.deepEqual([saved.members[1].arch, saved.cur], [true, 'b']);
    await page.click('#detailArchive');
    assert.deepEqual(await names(page), ['אבי כהן', 'בני לוי']);
  });

  it('deletes a congregant with their entries after saying how many, or says there are none', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'אבי כהן' },
        { id: 'b', name: 'בני לוי' },
      ],
      [
        { member: 'a', amt: 10 },
        { member: 'b', amt: 20 },
        { member: 'a', kind: 'pay', amt: 5 },
        { member: 'a', amt: 7 },
      ],
    );
    const page = await windowOn(doc);
    await openCard(page, 'אבי כהן');
    await page.click('#detailDelete');
    assert.equal(await page.locator('#askTitle').textContent(), 'למחוק את אבי כהן?');
    assert.equal(
      await page.locator('#askText').textContent(),
      'יש לו 3 רישומים. גם הם יימחקו. אפשר במקום זה להעביר לארכיון.',
    );
    const n = page.saves.length;
    await page.click('#askYes');
    const saved = await savedAfter(page, n);
    assert.deepEqual(
      saved.members.map((m) => m.id),
      ['b'],
    );
    assert.deepEqual(
      saved.entries.map((e) => e.member),
      ['b'],
    );
    assert.equal(saved.cur, '');
    assert.equal(
      await page.locator('#main .empty').textContent(),
      '👈 בוחרים מתפלל מהרשימה, או "➕ מתפלל" למעלה.',
    );

    await page.fill('#memberSearch', 'zzz'); // without entries: the plain question
    await addByDialog(page, 'חדש');
    await page.locator('#main h2', { hasText: 'חדש' }).waitFor();
    await page.click('#detailDelete');
    assert.equal(await page.locator('#askText').textContent(), 'המתפלל יימחק.');
    await page.locator('#askDlg button', { hasText: 'ביטול' }).click();
    assert.equal(await page.locator('#main h2').textContent(), 'חדש');
  });

  it('adds a congregant from its own dialog with the default dues, and opens the card with its details in sight', async () => {
    const doc = ledger([{ id: 'a', name: 'אבי כהן' }]);
    doc.settings.dues = 40;
    const page = await t.window(doc, { context: { viewport: { width: 1280, height: 720 } } });
    page.on('dialog', (d) => assert.fail(`the browser's own ${d.type()} was used`));
    // Cancelled, or with a blank name, nobody is added; the blank name is marked with its reason.
    await page.click('#addMemberBtn');
    assert.equal(await page.inputValue('#newMemberDues'), '40');
    await page.locator('#newMemberDlg button', { hasText: 'ביטול' }).click();
    assert.equal(await page.locator('#newMemberDlg').isHidden(), true);
    await page.click('#addMemberBtn');
    await page.fill('#newMemberName', '   ');
    await page.press('#newMemberName', 'Enter');
    assert.equal(await page.locator('#newMemberNameWhy').textContent(), 'כותבים את שם המתפלל.');
    assert.equal(await page.locator('#newMemberDlg').isVisible(), true);
    // Dues that cannot be taken keep the dialog open, the reason beside them until mended.
    await page.fill('#newMemberName', '  שרה   לוי ');
    await page.fill('#newMemberDues', '36.5');
    await page.click('#newMemberAdd');
    assert.equal(await page.locator('#newMemberNameWhy').count(), 0, 'the name is mended');
    assert.equal(await page.locator('#newMemberDuesWhy').textContent(), 'דמי חבר בשקלים שלמים');
    await page.fill('#newMemberDues', '36');
    assert.equal(await page.locator('#newMemberDuesWhy').count(), 0);
    await page.locator('#newMemberDlg .x').click();
    await savesQuiet(page, 500);
    assert.equal(page.saves.length, 0, 'nobody was added');

    // From another tab and a list filtered to nothing, the new card opens in the list.
    await page.locator('.cgl .seg label', { hasText: 'ארכיון' }).click();
    await page.fill('#memberSearch', 'zzz');
    await page.locator('.tabs [role=tab]', { hasText: '📊 דוחות' }).click();
    await addByDialog(page, '  שרה   לוי ');
    await page.locator('#main h2', { hasText: 'שרה לוי' }).waitFor();
    assert.equal(await until(async () => (await focused(page)) === 'detailPhone'), true);
    assert.deepEqual(await names(page), ['אבי כהן', 'שרה לוי']);
    assert.equal(await page.inputValue('#memberSearch'), '');
    assert.equal(await page.inputValue('#detailDues'), '40');
    function inSight() {
      return page.evaluate(() => {
        const r = document.querySelector('#main .det').getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight;
      });
    }
    assert.equal(await inSight(), true, 'the details are in sight');
    let saved = await savedAfter(page, 0);
    const c = saved.members[1];
    assert.deepEqual([c.name, c.dues, saved.cur], ['שרה לוי', 40, c.id]);

    // With a phone and dues written with the shekel's letters.
    await page.evaluate(() => scrollTo(0, 0));
    const n = page.saves.length;
    await addByDialog(page, 'דוד מזרחי', { phone: '050-1234567', dues: '36 ש״ח' });
    await page.locator('#main h2', { hasText: 'דוד מזרחי' }).waitFor();
    assert.equal(await until(async () => (await focused(page)) === 'detailAddress'), true);
    assert.equal(await inSight(), true);
    saved = await savedAfter(page, n);
    assert.deepEqual(
      [saved.members[2].name, saved.members[2].phone, saved.members[2].dues],
      ['דוד מזרחי', '050-1234567', 36],
    );
  });
});

describe('the WhatsApp reminder', () => {
  it('sends the click-to-chat link with the phone in international form and the text intact', async () => {
    const doc = ledger(
      [
        { id: 'a', name: 'אבי "כהן" & בנו', phone: '050-123 4567' },
        { id: 'b', name: 'בלי טלפון' },
        { id: 'c', name: 'בלי חוב', phone: '0521111111' },
      ],
      [
        { member: 'a', amt: 150.5 },
        { member: 'b', amt: 10 },
        { member: 'c', kind: 'pay', amt: 10 },
      ],
    );
    doc.settings.name = 'אוהל משה';
    doc.settings.msg = 'שלום {שם}, נשאר {יתרה}? 100% #תודה +\nשורה שנייה · {ביתכנסת}';
    const page = await windowOn(doc);
    for (const [name, enabled] of [
      ['בלי טלפון', false],
      ['בלי חוב', false],
      ['אבי', true],
    ]) {
      await openCard(page, name);
      assert.equal(await page.isEnabled('#cardWhatsapp'), enabled, name);
    }
    const before = t.host.calls('xdg-open').length;
    await page.click('#cardWhatsapp');
    const args = await until(() => t.host.calls('xdg-open')[before]);
    assert.equal(args.length, 1);
    const m = /^(https:\/\/[^?]+\/)972501234567\?text=([^&#]*)$/.exec(args[0]);
    assert.ok(m, args[0]);
    assert.notEqual(m[1], '__WHATSAPP__');
    const norm = Core.normalize(doc);
    assert.equal(decodeURIComponent(m[2]), Core.message(norm, norm.members[0], 150.5));
    assert.match(
      decodeURIComponent(m[2]),
      /^שלום אבי "כהן" & בנו, נשאר 150\.50 ₪\? 100% #תודה \+\nשורה שנייה · אוהל משה$/,
    );
    assert.deepEqual(page.errors, []);
  });
});
