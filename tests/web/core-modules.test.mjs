// The core's modules as node runs them straight from web/core/, without the bundler: each names
// the files it imports as they are, and they import one another in one direction only; and so do
// the window's, in web/window/, which the bundler makes into the main page's script.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { loadCore, SETTINGS } = require('./lib/core.js');
const HERE = import.meta.dirname ?? path.dirname(new URL(import.meta.url).pathname);
const DIR = path.join(HERE, '../../web/core');
const WINDOW = path.join(HERE, '../../web/window');

// Each module of dir with the modules it imports, in the order it imports them.
function importsOf(dir) {
  const imports = new Map();
  for (const f of fs.readdirSync(dir).filter((f) => f.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(dir, f), 'utf8');
    imports.set(
      f,
      [...text.matchAll(/^import (?:[^'"]* from )?'\.\/([\w-]+\.js)';$/gm)].map((m) => m[1]),
    );
  }
  return imports;
}

// Fails at the first module that imports one that imports it back, however far round.
function noCircle(imports) {
  const done = new Set();
  function visit(f, trail) {
    assert.ok(!trail.includes(f), 'a circle: ' + [...trail, f].join(' → '));
    if (done.has(f)) return;
    assert.ok(imports.has(f), `${trail.at(-1)} imports ${f}, which is not there`);
    for (const g of imports.get(f)) visit(g, [...trail, f]);
    done.add(f);
  }
  for (const f of imports.keys()) visit(f, []);
}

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
  const imports = importsOf(DIR);
  noCircle(imports);
  assert.ok(imports.get('index.js').length > 10);
});

test("the window's modules import one another in one direction, in the order main.js runs them", () => {
  const imports = importsOf(WINDOW);
  noCircle(imports);
  // main.js brings in every module, each after all it is built on: what a module runs as it is
  // read (its listeners, its first draw) finds the modules below it there already.
  const order = imports.get('main.js');
  const all = [...imports.keys()].filter((f) => f !== 'main.js');
  const reached = new Set();
  (function reach(f) {
    for (const g of imports.get(f)) if (!reached.has(g)) reached.add(g) && reach(g);
  })('main.js');
  assert.deepEqual(
    all.filter((f) => !reached.has(f)),
    [],
    'modules main.js never reaches',
  );
  order.forEach((f, i) => {
    const later = imports.get(f).filter((g) => order.indexOf(g) > i);
    assert.deepEqual(later, [], `${f} imports modules main.js brings in after it`);
  });
});

test("the window's bundle keeps every placeholder the host fills in", () => {
  const bundle = spawnSync(
    'esbuild',
    [
      path.join(WINDOW, 'main.js'),
      ...['--bundle', '--format=iife', '--target=es2022', '--charset=utf8', '--minify-whitespace'],
    ],
    { encoding: 'utf8' },
  );
  assert.equal(bundle.status, 0, bundle.stderr);
  function placeholders(text) {
    return [...text.matchAll(/__[A-Z]+__/g)].map((m) => m[0]).sort();
  }
  const sources = fs
    .readdirSync(WINDOW)
    .filter((f) => f.endsWith('.js'))
    .flatMap((f) => placeholders(fs.readFileSync(path.join(WINDOW, f), 'utf8')));
  assert.ok(sources.length > 0);
  assert.deepEqual(placeholders(bundle.stdout), sources.sort());
  // Strict as the modules are: the directive opens the script the page carries.
  assert.match(bundle.stdout, /^"use strict";/);
});
