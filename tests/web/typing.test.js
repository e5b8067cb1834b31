'use strict';
// What is typed is what is kept, in Debian's chromium against the real host: a redraw that comes
// while a field is being typed into (a detail just committed, the host's answer to a reminder, a
// save refused because another window saved first) leaves that field's element, value, caret and
// selection alone, at a person's pace and at full speed; the ledger then holds exactly the text
// typed.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser } = require('./lib/host');
const {
  acceptedHost,
  openWindow,
  stored,
  until,
  savesQuiet,
  sleep,
  toast,
} = require('./lib/window');
const { ledger } = require('./lib/core');

let browser;
let host;
const windows = new Set();

before(async () => {
  browser = await launchBrowser();
});
afterEach(async () => {
  for (const ctx of windows) await ctx.close();
  windows.clear();
  await host?.stop();
  host = null;
});
after(() => browser?.close());

// Avi owes a pledge, so the reminder is his to send; Benny is the one the other window writes to.
function doc() {
  return ledger(
    [
      {
        id: 'a',
        name: 'אבי כהן',
        phone: '050-1111111',
        addr: 'הרב קוק 12',
        seat: 'א1',
        dues: 50,
        note: 'ותיק',
      },
      { id: 'b', name: 'בני לוי', phone: '052-2222222' },
    ],
    [{ id: 'e1', member: 'a', kind: 'neder', amt: 180, note: 'עלייה' }],
  );
}

const SPEEDS = [0, 120]; // ms between keys: as fast as keys come, and a person's pace
const LINK_HELD_MS = 350; // the host's answer to a reminder, held back into the middle of the typing
// The redraw follows the latest ledger's answer within this. What it redraws depends on the tab (the
// list is not drawn behind the batch sheet), so no one sign of it serves every case.
const REDRAW_MS = 50;

function avi(d) {
  return d.members.find((m) => m.id === 'a');
}

async function openCard(page, name) {
  await page.locator('#list .ci', { hasText: name }).click();
  await page.locator('#main h2', { hasText: name }).waitFor();
}

// Into a field by the pointer, its text selected as a double click would, ready to be typed over.
async function into(page, sel) {
  await page.click(sel);
  await page.keyboard.press('Control+A');
}

// Reads what a case checks in the stored ledger; undefined while it is not there yet.
function keptIn(c) {
  try {
    return c.kept(stored(host));
  } catch {
    return undefined;
  }
}

// Each case of a table at each speed, on a host of its own: start sets the window up and begins the
// change whose redraw is to come (it resolves with a wait for that redraw), then the field is
// reached, typed into, left once the redraw has been, and the ledger must hold what was typed.
function table(title, cases, start) {
  describe(title, () => {
    for (const c of cases) {
      for (const delay of SPEEDS) {
        it(`${c.field}, ${delay} ms a key`, async () => {
          host = await acceptedHost();
          const { page, redrawn, also } = await start();
          await c.reach(page);
          await page.keyboard.type(c.text, { delay });
          await redrawn();
          await c.leave(page);
          const want = c.want(c.text);
          await until(() => JSON.stringify(keptIn(c)) === JSON.stringify(want), 6000);
          await savesQuiet(page);
          assert.deepEqual(keptIn(c), want);
          also?.(stored(host));
          assert.deepEqual(page.errors, []);
        });
      }
    }
  });
}

// Each case: how the field is reached (its redraw already under way), what is typed, how the field
// is left, and where the ledger keeps it (kept, and what it must be: want of the text typed).
const COMMITTED = [
  {
    field: 'the address, after the phone and Tab',
    reach: async (page) => {
      await page.fill('#detailPhone', '054-3333333');
      await page.keyboard.press('Tab');
    },
    text: 'רחוב חדש 5',
    leave: (page) => page.keyboard.press('Tab'),
    // The phone by its digits: how it is written is the phone field's own business.
    kept: (d) => [avi(d).phone.replace(/\D/g, ''), avi(d).addr],
    want: (t) => ['0543333333', t],
  },
  {
    field: 'the seat, after the address and Tab',
    reach: async (page) => {
      await page.fill('#detailAddress', 'הרצל 3');
      await page.keyboard.press('Tab');
    },
    text: 'ב17',
    leave: (page) => page.keyboard.press('Tab'),
    kept: (d) => [avi(d).addr, avi(d).seat],
    want: (t) => ['הרצל 3', t],
  },
  {
    field: 'the note, after the dues and a click',
    reach: async (page) => {
      await page.fill('#detailDues', '60');
      await into(page, '#detailNote');
    },
    text: 'גר ליד בית הכנסת',
    leave: (page) => page.keyboard.press('Tab'),
    kept: (d) => [avi(d).dues, avi(d).note],
    want: (t) => [60, t],
  },
  {
    field: 'the quick amount, after the note and a click',
    reach: async (page) => {
      await page.fill('#detailNote', 'שינוי');
      await into(page, '#quickAmount');
    },
    text: '1250',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => [avi(d).note, d.entries.at(-1)?.amt],
    want: (t) => ['שינוי', +t],
  },
];

// The reminder's answer comes back a moment after the button, while the next field is typed in;
// the card is drawn again for the date of the reminder.
const ANSWERED = [
  {
    field: 'the quick note',
    reach: async (page) => {
      await page.fill('#quickAmount', '40');
      await into(page, '#quickNote');
    },
    text: 'עלייה לתורה',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => [d.entries.at(-1).amt, d.entries.at(-1).note],
    want: (t) => [40, t],
  },
  {
    field: 'the note of the card',
    reach: (page) => into(page, '#detailNote'),
    text: 'מבקש קבלה לכל תשלום',
    leave: (page) => page.keyboard.press('Tab'),
    kept: (d) => avi(d).note,
    want: (t) => t,
  },
  {
    field: "the synagogue's name in the settings",
    reach: async (page) => {
      await page.click('#settingsBtn');
      await into(page, '#settingsName');
    },
    text: 'אוהל יעקב',
    leave: async () => {},
    kept: (d) => d.settings.name,
    want: (t) => t,
  },
  {
    field: "the batch sheet's date",
    reach: async (page) => {
      await page.click('#tabBatch');
      await page.locator('#batchRows .bN').first().fill('בני לוי');
      await page.locator('#batchRows .bA').first().fill('18');
      await into(page, '#batchDate');
    },
    text: '01.02.2030',
    leave: (page) => page.click('#batchSave'),
    kept: (d) => d.entries.filter((e) => e.member === 'b').map((e) => [e.amt, e.date]),
    want: () => [[18, '2030-02-01']],
  },
];

// Two windows that cannot see each other's lock: the other one recorded a pledge for Benny, so
// this window's next save (opening Avi's card) is refused, and the ledger it loads instead is
// drawn while the field is typed in. The other window's pledge stays.
const REFUSED = [
  {
    field: 'the address of the card',
    reach: (page) => into(page, '#detailAddress'),
    text: 'רחוב חדש 5',
    leave: (page) => page.keyboard.press('Tab'),
    kept: (d) => avi(d).addr,
    want: (t) => t,
  },
  {
    field: 'the note of the card',
    reach: (page) => into(page, '#detailNote'),
    text: 'גר ליד בית הכנסת',
    leave: (page) => page.keyboard.press('Tab'),
    kept: (d) => avi(d).note,
    want: (t) => t,
  },
  {
    field: 'the quick amount',
    reach: (page) => into(page, '#quickAmount'),
    text: '1250',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => d.entries.filter((e) => e.member === 'a').map((e) => e.amt),
    want: (t) => [180, +t],
  },
  {
    field: 'the quick date',
    reach: async (page) => {
      await page.fill('#quickAmount', '25');
      await into(page, '#quickDate');
    },
    text: '15.01.2030',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => d.entries.filter((e) => e.member === 'a' && e.amt === 25).map((e) => e.date),
    want: () => ['2030-01-15'],
  },
  {
    field: "the entry editor's note",
    reach: async (page) => {
      await page.click('#main [data-t="e1"]');
      await into(page, '#entryNote');
    },
    text: 'עלייה שלישי',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => d.entries.find((e) => e.id === 'e1').note,
    want: (t) => t,
  },
  {
    field: 'a name in the batch sheet',
    reach: async (page) => {
      await page.click('#tabBatch');
      await page.locator('#batchRows .bN').first().click();
    },
    text: 'אבי כהן',
    leave: async (page) => {
      await page.locator('#batchRows .bA').first().fill('18');
      await page.click('#batchSave');
    },
    kept: (d) => d.entries.filter((e) => e.amt === 18).map((e) => e.member),
    want: () => ['a'],
  },
  {
    field: 'the search, and Enter opens the one found',
    reach: (page) => page.click('#memberSearch'),
    text: 'לוי',
    leave: (page) => page.keyboard.press('Enter'),
    kept: (d) => d.cur,
    want: () => 'b',
  },
];

table('a detail committed redraws the card', COMMITTED, async () => {
  const d = doc();
  d.cur = 'a';
  const page = await openWindow(browser, host, { doc: d, windows });
  // The redraw follows the commit at once: the case's own reach makes it.
  return { page, redrawn: async () => {} };
});

table("the host's answer to a reminder redraws the card", ANSWERED, async () => {
  const d = doc();
  d.cur = 'a';
  const page = await openWindow(browser, host, { doc: d, windows });
  // The answer is held back long enough to come in the middle of the typing.
  await page.route('**/api/link', async (r) => {
    await sleep(LINK_HELD_MS);
    await r.continue();
  });
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/link'));
  await page.click('#cardWhatsapp');
  return {
    page,
    redrawn: async () => {
      await answered;
      // Said once the window has drawn the reminder's date.
      assert.ok(await until(() => toast(page).then((t) => t?.startsWith('📱 וואטסאפ נפתח'))));
    },
  };
});

table(
  "a save refused for another window's change redraws with the latest ledger",
  REFUSED,
  async () => {
    const page = await openWindow(browser, host, { doc: doc(), windows });
    let states = 0;
    page.on('response', (r) => new URL(r.url()).pathname === '/api/state' && states++);
    const other = await openWindow(browser, host, { windows });
    await openCard(other, 'בני לוי');
    await other.fill('#quickAmount', '36');
    await other.press('#quickAmount', 'Enter');
    assert.ok(
      await until(() => stored(host).entries.some((e) => e.member === 'b' && e.amt === 36)),
    );
    // Opening the card is a save, which the host refuses: the other window saved since.
    await openCard(page, 'אבי כהן');
    return {
      page,
      redrawn: async () => {
        assert.ok(await until(() => states > 0, 6000), 'the window loaded the latest ledger');
        await sleep(REDRAW_MS);
      },
      also: (saved) =>
        assert.ok(
          saved.entries.some((e) => e.member === 'b' && e.amt === 36),
          "the other window's pledge stays",
        ),
    };
  },
);

describe("the import's column choosers", () => {
  it('keep the focus through the preview drawn at each key, so every arrow key counts', async () => {
    host = await acceptedHost();
    const page = await openWindow(browser, host, { doc: doc(), windows });
    const csv = 'שם,כתובת,מקום\nדוד לוי,הרצל 1,ג4\n';
    await page.setInputFiles('#importPick', {
      name: 'list.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(csv),
    });
    await page.locator('#importDlg').waitFor();
    const chooser = page.locator('#importColumns select[data-col="1"]');
    const options = await chooser.evaluate((s) => [...s.options].map((o) => o.value));
    const from = await chooser.inputValue();
    await chooser.focus();
    for (const delay of SPEEDS) {
      await page.keyboard.press('ArrowDown');
      await sleep(delay);
    }
    const held = await page.evaluate(() =>
      document.activeElement.matches('#importColumns select[data-col="1"]'),
    );
    assert.equal(held, true, 'the chooser still has the focus');
    assert.equal(await chooser.inputValue(), options[options.indexOf(from) + 2]);
    assert.deepEqual(page.errors, []);
  });
});
