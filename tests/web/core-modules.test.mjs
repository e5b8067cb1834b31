// The core's modules as node runs them straight from web/core/, without the bundler: each names
// the files it imports as they are, and they import one another in one direction only.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { loadCore, SETTINGS } = require('./lib/core.js');
const DIR = path.join(
  import.meta.dirname ?? path.dirname(new URL(import.meta.url).pathname),
  '../../web/core',
);

test('index.js run from the sources gives the Core the pages carry', async () => {
  globalThis.BUILD = SETTINGS;
  try {
    const { default: Core } = await import(path.join(DIR, 'index.js'));
    const bundled = loadCore();
    assert.deepEqual(Object.keys(Core), Object.keys(bundled));
    assert.ok(Core.CREDIT.endsWith(SETTINGS.siteHost));
    const d = Core.sample();
    assert.equal(Core.kitParts({ data: d, member: d.members[0].id }).body.length > 0, true);
    const [mine, theirs] = [Core, bundled].map((C) => C.figures()(C.normalize(d)));
    assert.deepEqual([mine.info, mine.totals], [theirs.info, theirs.totals]);
  } finally {
    delete globalThis.BUILD;
  }
});

test('no module of the core imports one that imports it back, however far round', () => {
  const imports = new Map();
  for (const f of fs.readdirSync(DIR).filter((f) => f.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(DIR, f), 'utf8');
    imports.set(
      f,
      [...text.matchAll(/\bfrom '\.\/([\w-]+\.js)'/g)].map((m) => m[1]),
    );
  }
  const done = new Set();
  function visit(f, trail) {
    assert.ok(!trail.includes(f), 'a circle: ' + [...trail, f].join(' → '));
    if (done.has(f)) return;
    assert.ok(imports.has(f), `${trail.at(-1)} imports ${f}, which is not there`);
    for (const g of imports.get(f)) visit(g, [...trail, f]);
    done.add(f);
  }
  for (const f of imports.keys()) visit(f, []);
  assert.ok(done.has('index.js') && imports.get('index.js').length > 10);
});
