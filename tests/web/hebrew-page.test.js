'use strict';
// The Hebrew calendar in the window's own browser: the same known dates, and the readings of every
// Sabbath of 2000-2060 as the reference calendar reads them, computed by the page's Core.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, endSession, openWindow } = require('./lib/window');
const { KNOWN } = require('./lib/hebrew');

let t;
before(async () => (t = await startSession()));
after(() => endSession(t));

test('the page writes the known Hebrew dates and reads every Sabbath as the reference does', async () => {
  const { HDate, getSedra } = await import('@hebcal/core');
  const page = await openWindow(t.browser, t.host);
  const dates = await page.evaluate(
    (ks) => ks.map((k) => Core.hDate(k)),
    KNOWN.map((c) => c[0]),
  );
  assert.deepEqual(
    dates,
    KNOWN.map((c) => c[1]),
  );

  const want = [];
  const years = new Map();
  // 1.1.2000 was a Sabbath.
  for (
    let d = new Date(Date.UTC(2000, 0, 1));
    d.getUTCFullYear() <= 2060;
    d = new Date(d.getTime() + 7 * 86400000)
  ) {
    const k = d.toISOString().slice(0, 10);
    const hd = new HDate(new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate()));
    const row = [k];
    for (const il of [true, false]) {
      const id = hd.getFullYear() * 2 + il;
      if (!years.has(id)) years.set(id, getSedra(hd.getFullYear(), il));
      const r = years.get(id).lookup(hd);
      row.push(
        r.chag
          ? 'feast'
          : []
              .concat(r.num)
              .map((x) => x - 1)
              .join('-'),
      );
    }
    want.push(row);
  }
  assert.ok(want.length > 3100);
  const got = await page.evaluate(
    (ks) =>
      ks.map((k) =>
        [k].concat(
          [true, false].map((il) => {
            const r = Core.reading(k, il);
            return !r ? 'none' : r.feast ? 'feast' : r.p.join('-');
          }),
        ),
      ),
    want.map((r) => r[0]),
  );
  assert.deepEqual(got, want);
  // Counting from Rosh Hashanah agrees with the browser's calendar on every day of the range.
  const off = await page.evaluate(() => {
    const bad = [];
    for (let k = '2000-01-01'; k < '2061-01-01'; k = Core.addDays(k, 1)) {
      const h = Core.hebrew(k);
      if (Core.hKey(h.y, h.m, h.d) !== k) bad.push(k);
    }
    return bad;
  });
  assert.deepEqual(off, []);
  assert.deepEqual(page.errors, []);
});
