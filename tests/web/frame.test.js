'use strict';
/* global ran */
// The window frame as a person meets it: messages, dialogs, the first run, the update check,
// the announcement bar and the signature, in Debian's chromium against the real host's "/" page.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHost, startSite } = require('./lib/host');
const {
  startSession,
  endSession,
  acceptedHost,
  openWindow,
  stopClock,
  until,
  sleep,
  shown,
  text,
} = require('./lib/window');

const GONE = 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.';
const FAILED = 'משהו לא הצליח. נסו שוב.';
// A ping that the page's clock set off has reached the test by then.
const REQUEST_MS = 300;

let browser;
let host; // terms already accepted: no first-run form in the way

before(async () => ({ browser, host } = await startSession()));
after(() => endSession({ browser, host }));

// A fresh window on h, once its start has the state. clock: a fake clock from the first moment.
// page.newsCalls counts the update checks it sends, page.errors its uncaught errors.
function windowOn(h, { clock = false, media } = {}) {
  function countNews(page) {
    page.newsCalls = 0;
    page.on('request', (r) => r.url().endsWith('/api/news') && page.newsCalls++);
  }
  return openWindow(browser, h, { clock, context: media, prepare: countNews });
}

// A host of its own (the host keeps the site's answer for 30 minutes) on a site with these
// feeds, terms accepted. feeds: { version, ads }, each an answer as startSite takes it.
async function onSite(feeds) {
  const site = await startSite();
  if (feeds.version !== undefined) site.set(site.version, feeds.version);
  if (feeds.ads !== undefined) site.set(site.ads, feeds.ads);
  const h = await acceptedHost({ site: site.url });
  h.feeds = site;
  const stop = h.stop;
  h.stop = async () => {
    await stop();
    await site.close();
  };
  return h;
}

// Bodies of the requests the page makes to one path, as parsed JSON.
function posts(page, path) {
  const seen = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === path) seen.push(r.postDataJSON());
  });
  return seen;
}

function focused(page) {
  return page.evaluate(() => document.activeElement.id || document.activeElement.className);
}

describe('host calls', () => {
  it('send the token and JSON type on GET and POST and resolve with the answer', async () => {
    const page = await windowOn(host);
    const heads = [];
    page.on('request', (r) => {
      if (/\/api\/(ping|link)$/.test(r.url()))
        heads.push({ method: r.method(), ...r.headers(), body: r.postData() });
    });
    assert.deepEqual(await page.evaluate(() => Base.api('/api/ping')), { ok: true });
    assert.deepEqual(
      await page.evaluate(() => Base.api('/api/link', { url: 'https://a.example/x' })),
      { ok: true },
    );
    assert.deepEqual(
      await page.evaluate(() => Base.api('/alive')),
      {},
      'an empty answer counts as {}',
    );
    assert.deepEqual(
      heads.map((h) => [h.method, h['x-token'], h['content-type'], h.body ?? null]),
      [
        ['GET', host.token, 'application/json', null],
        ['POST', host.token, 'application/json', '{"url":"https://a.example/x"}'],
      ],
    );
    assert.deepEqual(await until(() => host.calls('xdg-open').at(-1)), ['https://a.example/x']);
    await page.context().close();
  });

  it('reject with words for the user', async () => {
    const page = await windowOn(host);
    await page.route('**/api/odd', (r) => r.fulfill({ status: 500, json: { reason: 'x' } }));
    await page.route('**/api/plain', (r) => r.fulfill({ status: 500, body: 'boom' }));
    const cases = [
      {
        name: "the host's own error text",
        call: () => Base.api('/api/link', { url: 'http://a.example/' }),
        want: 'קישור לא תקין',
      },
      {
        name: 'a plain-text refusal (wrong token)',
        call: () =>
          ((t) => ((TOKEN = '0'.repeat(48)), Base.api('/api/ping').finally(() => (TOKEN = t))))(
            TOKEN,
          ),
        want: FAILED,
      },
      { name: 'a path the host does not have', call: () => Base.api('/api/nothing'), want: FAILED },
      { name: 'JSON without error', call: () => Base.api('/api/odd'), want: FAILED },
      { name: 'a body that is not JSON', call: () => Base.api('/api/plain'), want: FAILED },
    ];
    for (const c of cases) {
      const got = await page.evaluate(`(${c.call})().then(() => 'resolved', (e) => e.message)`);
      assert.equal(got, c.want, c.name);
    }
    await page.context().close();
  });
});

describe('message strip', () => {
  it('shows text as plain text; a button hides the strip, then runs', async () => {
    const page = await windowOn(host);
    await page.evaluate(() =>
      Base.toast('<b>נשמר</b> & עוד', [
        { label: '🧾 קבלה', run: () => (window.ran = Base.$('toast').hidden) },
      ]),
    );
    assert.equal(await text(page, 'toastText'), '<b>נשמר</b> & עוד');
    assert.equal(await page.locator('#toastText b').count(), 0);
    await page.getByRole('button', { name: '🧾 קבלה' }).click();
    assert.equal(await page.evaluate(() => window.ran), true, 'hidden before run was called');
    await page.context().close();
  });

  it('replaces the message whole: text, buttons and look', async () => {
    const page = await windowOn(host);
    await page.evaluate(() => Base.toast('לא נשמר', [{ label: 'שוב', run() {} }], true));
    assert.equal(await page.locator('#toast.bad').count(), 1);
    const red = await page.locator('#toast').evaluate((e) => getComputedStyle(e).backgroundColor);
    await page.evaluate(() => Base.toast('נשמר'));
    assert.equal(await page.locator('#toast.bad').count(), 0);
    assert.equal(await page.locator('#toastBtns button').count(), 0);
    assert.notEqual(
      await page.locator('#toast').evaluate((e) => getComputedStyle(e).backgroundColor),
      red,
    );
    await page.getByRole('button', { name: 'סגירת ההודעה' }).click();
    assert.equal(await shown(page, 'toast'), false);
    await page.context().close();
  });

  it('hides after 5 s, after 12 s with a button, and a new message restarts the time', async () => {
    const cases = [
      { name: 'no buttons', steps: [[0, 'toast', []]], until: 5000 },
      { name: 'empty list', steps: [[0, 'toast', null]], until: 5000 },
      { name: 'one button', steps: [[0, 'toast', [{ label: 'x' }]]], until: 12000 },
      {
        name: 'second within the first',
        steps: [
          [0, 'a', [{ label: 'x' }]],
          [3000, 'b', []],
        ],
        until: 8000,
      },
    ];
    for (const c of cases) {
      const page = await windowOn(host, { clock: true });
      let t = 0;
      for (const [at, msg, btns] of c.steps) {
        await page.clock.runFor(at - t);
        t = at;
        await page.evaluate(
          ([m, b]) => Base.toast(m, b && b.map((x) => ({ label: x.label, run() {} }))),
          [msg, btns],
        );
      }
      await page.clock.runFor(c.until - 1 - t);
      assert.equal(await shown(page, 'toast'), true, `${c.name}: still shown 1 ms before`);
      await page.clock.runFor(1);
      assert.equal(await shown(page, 'toast'), false, `${c.name}: hidden at ${c.until} ms`);
      await page.context().close();
    }
  });
});

describe('busy overlay', () => {
  it('shows its text over everything and goes back to "רגע..." when hidden', async () => {
    const page = await windowOn(host);
    await page.evaluate(() => {
      Base.ask('שאלה', 'טקסט', 'כן', () => {});
      Base.toast('הודעה');
    });
    const mid = await page.locator('#toast').boundingBox();
    function at(x, y) {
      return page.evaluate(
        ([a, b]) => document.elementFromPoint(a, b).closest('#toast, #busy, .overlay').id,
        [x, y],
      );
    }
    assert.equal(
      await at(mid.x + 5, mid.y + mid.height / 2),
      'toast',
      'the strip lies over the dialog',
    );
    await page.evaluate(() => Base.busy('מכינים PDF...'));
    assert.equal(await text(page, 'busyText'), 'מכינים PDF...');
    assert.equal(
      await at(mid.x + 5, mid.y + mid.height / 2),
      'busy',
      'the overlay covers the strip',
    );
    await page.evaluate(() => Base.busy(''));
    assert.equal(await shown(page, 'busy'), false);
    assert.equal(await text(page, 'busyText'), 'רגע...');
    await page.context().close();
  });
});

describe('dialogs', () => {
  async function withOpener(page) {
    await page.evaluate(() => {
      const b = document.createElement('button');
      b.id = 'opener';
      b.textContent = 'פתיחה';
      document.querySelector('header').append(b);
    });
    await page.locator('#opener').focus();
  }

  it('ask focuses the confirming button, Enter confirms, and the focus goes back', async () => {
    const page = await windowOn(host);
    await withOpener(page);
    await page.evaluate(() =>
      Base.ask('למחוק?', 'אי אפשר לבטל <b>.</b>', '', () => (window.yes = (window.yes || 0) + 1)),
    );
    assert.equal(await text(page, 'askText'), 'אי אפשר לבטל <b>.</b>');
    assert.equal(await text(page, 'askYes'), 'כן');
    assert.equal(await shown(page, 'askAlt'), false);
    assert.equal(await until(async () => (await focused(page)) === 'askYes'), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.yes), 1);
    assert.equal(await shown(page, 'askDlg'), false);
    assert.equal(await focused(page), 'opener');
    await page.context().close();
  });

  it('the alternative runs its own action; cancel, X and the backdrop only close', async () => {
    const page = await windowOn(host);
    function ask() {
      return page.evaluate(() => {
        window.ran = [];
        Base.ask('לשמור?', 'יש שינויים', '💾 שמירה', () => ran.push('yes'), {
          label: '📄 PDF',
          run: () => ran.push('alt'),
        });
      });
    }
    const cases = [
      {
        name: 'alternative',
        act: () => page.getByRole('button', { name: '📄 PDF' }).click(),
        ran: ['alt'],
      },
      {
        name: 'confirm',
        act: () => page.getByRole('button', { name: '💾 שמירה' }).click(),
        ran: ['yes'],
      },
      { name: 'cancel', act: () => page.getByRole('button', { name: 'ביטול' }).click(), ran: [] },
      { name: 'X', act: () => page.locator('#askDlg .x').click(), ran: [] },
      { name: 'backdrop', act: () => page.mouse.click(20, 450), ran: [] },
    ];
    for (const c of cases) {
      await ask();
      await c.act();
      assert.equal(await shown(page, 'askDlg'), false, c.name);
      assert.deepEqual(await page.evaluate(() => ran), c.ran, c.name);
    }
    // A click inside the box keeps it; the alternative goes away when a later call has none.
    await page.evaluate(() => Base.ask('א', 'ב', 'כן', () => {}));
    assert.equal(await shown(page, 'askAlt'), false);
    await page.locator('#askText').click();
    assert.equal(await shown(page, 'askDlg'), true);
    await page.context().close();
  });

  it('Escape closes the dialog that comes later in the page first, then the message', async () => {
    const page = await windowOn(host);
    // Opened in the other order on purpose: the page order decides, not the order of opening.
    await page.evaluate(() => {
      Base.ask('שאלה', 'טקסט', 'כן', () => {});
      Base.showAbout(false);
      Base.toast('הודעה');
    });
    assert.equal(await shown(page, 'aboutX'), true);
    await page.keyboard.press('Escape');
    assert.deepEqual(
      [await shown(page, 'askDlg'), await shown(page, 'about'), await shown(page, 'toast')],
      [false, true, true],
    );
    await page.keyboard.press('Escape');
    assert.deepEqual([await shown(page, 'about'), await shown(page, 'toast')], [false, true]);
    await page.keyboard.press('Escape');
    assert.equal(await shown(page, 'toast'), false);
    // The about dialog does not close from its backdrop, only from its X.
    await page.evaluate(() => Base.showAbout(false));
    await page.mouse.click(20, 450);
    assert.equal(await shown(page, 'about'), true);
    await page.getByRole('button', { name: 'סגירה' }).click();
    assert.equal(await shown(page, 'about'), false);
    await page.context().close();
  });

  it('a dialog taller than the window scrolls inside its box', async () => {
    const page = await windowOn(host);
    await page.setViewportSize({ width: 900, height: 500 });
    await page.evaluate(() => Base.ask('ארוך', 'שורה ארוכה מאוד. '.repeat(400), 'כן', () => {}));
    const box = await page.locator('#askDlg .dlg').evaluate((e) => {
      e.scrollTop = 99999;
      const r = e.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, scrolled: e.scrollTop > 0 };
    });
    assert.ok(box.scrolled, 'the box scrolls');
    assert.ok(
      box.top >= 0 && box.bottom <= 500,
      `the box stays inside the window: ${JSON.stringify(box)}`,
    );
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
    await page.getByRole('button', { name: 'כן' }).click();
    await page.context().close();
  });
});

describe('first run', () => {
  it('shows the terms until they are accepted, and only the start button leaves', async () => {
    const fresh = await startHost();
    try {
      const page = await windowOn(fresh);
      assert.equal(await shown(page, 'about'), true);
      assert.equal(await shown(page, 'firstRun'), true);
      assert.equal(await shown(page, 'aboutX'), false);
      assert.equal(await page.locator('#startBtn').isDisabled(), true);

      await page.evaluate(() => Base.toast('הודעה'));
      await page.keyboard.press('Escape');
      await page.mouse.click(20, 450);
      assert.equal(await shown(page, 'about'), true, 'Escape and the backdrop leave it open');
      assert.equal(await shown(page, 'toast'), false, 'Escape still hides the message');

      const box = page.getByLabel('קראתי ואני מסכים/ה לתנאי השימוש');
      await box.check();
      assert.equal(await page.locator('#startBtn').isEnabled(), true);
      await box.uncheck();
      assert.equal(await page.locator('#startBtn').isDisabled(), true);
      await box.check();

      // The page's hand-over runs after the start button.
      await page.evaluate(() =>
        Base.start('חלון', { firstRunDone: () => (window.done = !Base.$('about').hidden) }),
      );
      const accepts = posts(page, '/api/accept');
      await page.getByRole('button', { name: 'מתחילים' }).click();
      assert.equal(await shown(page, 'about'), false);
      assert.equal(
        await page.evaluate(() => window.done),
        false,
        'firstRunDone runs after the dialog closed',
      );
      assert.deepEqual(await until(() => accepts[0]), {});
      assert.equal(await text(page, 'aboutText'), 'חלון');

      const again = await windowOn(fresh);
      assert.equal(await shown(again, 'about'), false, 'accepted once, never asked again');
      await page.context().close();
      await again.context().close();
    } finally {
      await fresh.stop();
    }
  });

  it('closes at once even when the acceptance cannot be stored, and asks again next time', async () => {
    const fresh = await startHost();
    try {
      const page = await windowOn(fresh);
      await page.route('**/api/accept', (r) =>
        r.fulfill({ status: 400, json: { error: 'read-only file system' } }),
      );
      await page.getByLabel('קראתי ואני מסכים/ה לתנאי השימוש').check();
      await page.getByRole('button', { name: 'מתחילים' }).click();
      assert.equal(await shown(page, 'about'), false);
      await page.waitForTimeout(200);
      assert.equal(await shown(page, 'toast'), false, 'the failure is not shown');
      const again = await windowOn(fresh);
      assert.equal(await shown(again, 'firstRun'), true);
      await page.context().close();
      await again.context().close();
    } finally {
      await fresh.stop();
    }
  });
});

describe('start', () => {
  it('pings "/alive" from the first moment and every 5 s, without token', async () => {
    const ctx = await browser.newContext();
    const page = await ctx.newPage();
    await stopClock(page);
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/api/state', async (r) => {
      await held;
      await r.continue();
    });
    const pings = [];
    page.on('request', (r) => r.url().endsWith('/alive') && pings.push(r.headers()));
    await page.goto(await host.launch());
    assert.equal(await until(() => pings.length), 1, 'a ping before the state has come');
    await page.clock.runFor(5000);
    assert.equal(await until(() => pings.length === 2), true);
    assert.equal(pings[0]['x-token'], undefined);
    release();
    // Starting again, as the window's retry does, keeps the one ping.
    await page.evaluate(() => Base.start('x'));
    await page.clock.runFor(5000);
    assert.equal(await until(() => pings.length >= 3), true);
    await sleep(REQUEST_MS);
    assert.equal(pings.length, 3);
    await ctx.close();
  });

  it('rejects with the host error when the state cannot be read, and checks nothing later', async () => {
    const page = await windowOn(host, { clock: true });
    await page.clock.runFor(1500);
    assert.equal(
      await until(() => page.newsCalls === 1),
      true,
      'the quiet check of the first start',
    );
    await page.route('**/api/state', (r) =>
      r.fulfill({ status: 400, json: { error: 'אין גישה לתיקייה' } }),
    );
    const got = await page.evaluate(() =>
      Base.start('x').then(
        () => 'resolved',
        (e) => e.message,
      ),
    );
    assert.equal(got, 'אין גישה לתיקייה');
    await page.clock.runFor(3000);
    assert.equal(page.newsCalls, 1);
    await page.context().close();
  });

  it('serves the token line in the form the second copy looks for', async () => {
    const html = await host.mainPage();
    const lines = html.match(/^var TOKEN = "[0-9a-f]{48}";$/gm) || [];
    assert.deepEqual(lines, [`var TOKEN = "${host.token}";`]);
    assert.doesNotMatch(html, /__[A-Z]+__|@SITE@|@SITEHOST@/);
  });
});

describe('update check', () => {
  async function check(page) {
    await page.evaluate(() => Base.showAbout(false));
    await page.getByRole('button', { name: '🔄 בדיקת עדכונים' }).click();
  }
  function answered(page) {
    return until(async () => !(await text(page, 'updText')).startsWith('בודקים'));
  }

  it('tells in words what the site said', async () => {
    const cases = [
      {
        version: { status: 500, body: 'down' },
        want: 'לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.',
      },
      {
        version: { version: '1.0.0', url: 'https://d.example/1.0' },
        want: 'יש לכם את הגרסה החדשה ביותר.',
      },
      {
        version: { version: '1.2.0', url: 'https://d.example/1.2' },
        want: 'יש גרסה חדשה: 1.2.0',
        get: 'https://d.example/1.2',
      },
      {
        version: { version: '1.2.0', url: 'https://d.example/1.2', notes: 'קבלות בשני עותקים' },
        want: 'יש גרסה חדשה: 1.2.0. קבלות בשני עותקים',
        get: 'https://d.example/1.2',
      },
    ];
    for (const c of cases) {
      const h = await onSite({ version: c.version });
      try {
        const page = await windowOn(h);
        await check(page);
        await answered(page);
        assert.equal(
          await page.locator('#updText').evaluate((e) => e.firstChild.textContent),
          c.want,
        );
        const btn = page.locator('#updText button');
        assert.equal(await btn.count(), c.get ? 1 : 0, c.want);
        if (c.get) {
          assert.equal(await btn.textContent(), '⬇ להורדת הגרסה החדשה');
          await btn.click();
          assert.deepEqual(await until(() => h.calls('xdg-open')[0]), [c.get]);
        }
        await page.context().close();
      } finally {
        await h.stop();
      }
    }
  });

  it('says "בודקים..." while waiting, and each check writes its words afresh', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const h = await onSite({
      version: () => held.then(() => ({ version: '1.2.0', url: 'https://d.example/' })),
    });
    try {
      const page = await windowOn(h);
      await check(page);
      await page.waitForTimeout(200);
      assert.equal(await text(page, 'updText'), 'בודקים...');
      release();
      await answered(page);
      await page.getByRole('button', { name: '🔄 בדיקת עדכונים' }).click();
      await answered(page);
      assert.equal(await text(page, 'updText'), 'יש גרסה חדשה: 1.2.0⬇ להורדת הגרסה החדשה');
      assert.equal(
        await page.locator('#updText button').count(),
        1,
        'one download button, not one per check',
      );
      await page.context().close();
    } finally {
      await h.stop();
    }
  });

  it('checks quietly 1.5 s after the start and only tells of a new version', async () => {
    const cases = [
      {
        version: { version: '1.2.0', url: 'https://d.example/1.2' },
        toast: 'יש גרסה חדשה של התוכנה (1.2.0). העבודות השמורות יישארו.',
      },
      { version: { status: 404, body: '' }, toast: null },
      { version: { version: '1.0.0', url: 'https://d.example/1.0' }, toast: null },
    ];
    for (const c of cases) {
      const h = await onSite({ version: c.version });
      try {
        const page = await windowOn(h, { clock: true });
        await page.clock.runFor(1499);
        assert.equal(page.newsCalls, 0);
        await page.clock.runFor(1);
        assert.equal(
          await until(() => h.feeds.hits(h.feeds.version) === 1),
          true,
          'the site was asked',
        );
        await page.waitForTimeout(200);
        assert.equal(
          await shown(page, 'updText'),
          false,
          'the quiet check writes nothing in the about dialog',
        );
        assert.equal(await shown(page, 'toast'), !!c.toast);
        if (c.toast) {
          assert.equal(await text(page, 'toastText'), c.toast);
          await page.clock.runFor(11900);
          await page.getByRole('button', { name: '⬇ להורדה' }).click();
          assert.deepEqual(await until(() => h.calls('xdg-open')[0]), ['https://d.example/1.2']);
        }
        await page.context().close();
      } finally {
        await h.stop();
      }
    }
  });

  it('when the host is gone, says it could not check and shows nothing else', async () => {
    const h = await acceptedHost();
    const page = await windowOn(h);
    await h.stop();
    assert.equal(
      await page.evaluate(() => Base.api('/api/ping').then(String, (e) => e.message)),
      GONE,
    );
    await check(page);
    assert.equal(
      await until(async () => (await text(page, 'updText')) === 'לא הצלחנו לבדוק עכשיו.'),
      true,
    );
    assert.equal(await shown(page, 'toast'), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('announcement bar', () => {
  const feed = {
    ads: [
      {
        id: 'a1',
        title: 'חדש:',
        body: 'קבלות בשני עותקים',
        link: 'https://tavrel.example/new',
        linkText: 'לקריאה',
      },
      { id: 'a2', text: 'בלי כותרת', link: 'https://tavrel.example/two' },
      { id: 'a3', text: '<i>בלי קישור</i>' },
    ],
  };

  it('shows one announcement at a time, dismissed in order and for good', async () => {
    const h = await onSite({ version: { version: '1.0.0' }, ads: feed });
    try {
      const page = await windowOn(h, { clock: true });
      const seen = posts(page, '/api/adseen');
      assert.equal(await shown(page, 'news'), false);
      await page.clock.runFor(1500);
      const bar = page.locator('#news');
      await bar.locator('.x').waitFor();
      function look() {
        return bar.evaluate((b) => ({
          bold: b.querySelector('p b')?.textContent ?? null,
          text: b.querySelector('p').textContent,
          button: b.querySelector('.btn--gold')?.textContent ?? null,
        }));
      }

      assert.deepEqual(await look(), {
        bold: 'חדש:',
        text: 'חדש: קבלות בשני עותקים',
        button: 'לקריאה',
      });
      assert.equal(await bar.locator('span').first().textContent(), '📣');
      await bar.getByRole('button', { name: 'לקריאה' }).click();
      assert.deepEqual(await until(() => h.calls('xdg-open')[0]), ['https://tavrel.example/new']);

      await bar.getByRole('button', { name: 'סגירת ההודעה' }).click();
      assert.deepEqual(await look(), { bold: null, text: 'בלי כותרת', button: 'לפרטים' });
      await bar.getByRole('button', { name: 'סגירת ההודעה' }).click();
      assert.deepEqual(await look(), { bold: null, text: '<i>בלי קישור</i>', button: null });
      await bar.getByRole('button', { name: 'סגירת ההודעה' }).click();
      assert.equal(await shown(page, 'news'), false);
      assert.deepEqual(await until(() => seen.length === 3 && seen), [
        { id: 'a1' },
        { id: 'a2' },
        { id: 'a3' },
      ]);
      await page.context().close();

      // The host remembers: a new window shows none of them.
      const again = await windowOn(h, { clock: true });
      const answer = again.waitForResponse((r) => r.url().endsWith('/api/news'));
      await again.clock.runFor(1500);
      assert.deepEqual((await (await answer).json()).ads, []);
      await again.waitForTimeout(100);
      assert.equal(await shown(again, 'news'), false);
      await again.context().close();
    } finally {
      await h.stop();
    }
  });

  it('a page without the bar still checks for updates', async () => {
    const h = await onSite({ version: { version: '1.0.0' }, ads: feed });
    try {
      const page = await windowOn(h);
      await page.evaluate(() => Base.$('news').remove());
      await page.evaluate(() => Base.showAbout(false));
      await page.getByRole('button', { name: '🔄 בדיקת עדכונים' }).click();
      assert.equal(
        await until(async () => (await text(page, 'updText')) === 'יש לכם את הגרסה החדשה ביותר.'),
        true,
      );
      assert.deepEqual(page.errors, []);
      await page.context().close();
    } finally {
      await h.stop();
    }
  });
});

describe('links and the signature', () => {
  it("https links go to the user's browser through the host, and the window stays", async () => {
    const page = await windowOn(host);
    const home = await page.locator('.sig a').getAttribute('href');
    assert.match(home, /^https:\/\/[^/]+\/$/);
    const before = host.calls('xdg-open').length;
    await page.locator('.sig a').click();
    await page.evaluate(() => Base.showAbout(false));
    await page.getByRole('button', { name: '🌐 לכל התוכנות החינמיות' }).click();
    assert.equal(await until(() => host.calls('xdg-open').length === before + 2), true);
    assert.deepEqual(host.calls('xdg-open').slice(before), [[home], [home]]);
    assert.equal(page.url(), host.url);
    assert.equal(page.context().pages().length, 1, 'no window of its own');
    await page.context().close();
  });

  it('the signature shows only its emblem until the pointer or the focus reaches it', async () => {
    const page = await windowOn(host, { media: { reducedMotion: 'reduce' } });
    const span = page.locator('.sig a span');
    function look() {
      return span.evaluate((s) => ({
        width: s.getBoundingClientRect().width,
        opacity: getComputedStyle(s).opacity,
      }));
    }
    assert.deepEqual(await look(), { width: 0, opacity: '0' });
    assert.equal(
      await page.getByRole('link', { name: 'נבנה על ידי Tavrel. לכל התוכנות החינמיות' }).count(),
      1,
    );

    await page.locator('.sig a').hover();
    const open = await look();
    assert.ok(open.width > 100 && open.opacity === '1', JSON.stringify(open));
    await page.mouse.move(700, 300);
    assert.deepEqual(await look(), { width: 0, opacity: '0' });

    for (
      let i = 0;
      i < 40 && !(await page.evaluate(() => document.activeElement.matches('.sig a')));
      i++
    )
      await page.keyboard.press('Tab');
    const focusedLook = await look();
    assert.ok(focusedLook.width > 100 && focusedLook.opacity === '1', JSON.stringify(focusedLook));
    await page.context().close();
  });

  it('moves only when motion is welcome, and leaves the frame out of print', async () => {
    async function motion(reducedMotion) {
      const page = await windowOn(host, { media: { reducedMotion } });
      await page.evaluate(() => {
        Base.toast('הודעה');
        Base.busy('רגע');
      });
      const names = await page.evaluate(() =>
        ['toast', 'busy'].map(
          (id) => getComputedStyle(Base.$(id).querySelector('.spin') || Base.$(id)).animationName,
        ),
      );
      await page.context().close();
      return names;
    }
    assert.deepEqual(await motion('no-preference'), ['rise', 'turn']);
    assert.deepEqual(await motion('reduce'), ['none', 'none']);

    const page = await windowOn(host, { media: { reducedMotion: 'reduce' } });
    await page.evaluate(() => {
      Base.toast('הודעה');
      Base.$('news').hidden = false;
    });
    await page.emulateMedia({ media: 'print' });
    const display = await page.evaluate(() =>
      ['.sig', '#toast', 'header.top', '#news'].map(
        (s) => getComputedStyle(document.querySelector(s)).display,
      ),
    );
    assert.deepEqual(display, ['none', 'none', 'none', 'none']);
    await page.context().close();
  });
});
