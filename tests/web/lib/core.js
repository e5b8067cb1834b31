// Loads the ledger core from web/core/ as the build bundles it, with the tests' build settings,
// which every test that checks a setting reads from SETTINGS here.
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const vm = require('node:vm');

const SETTINGS = {
  site: 'https://maker.test',
  siteHost: 'maker.test',
  whatsapp: 'https://chat.test/',
};
const CORE = path.join(__dirname, '../../../web/core');

// The bundler's text of an entry module of web/core/ in the given format, with the settings in
// place of BUILD.site and the others, as CMakeLists.txt has them bundled.
function bundle(entry, format) {
  const defines = Object.entries(SETTINGS).map(
    ([k, v]) => `--define:BUILD.${k}=${JSON.stringify(v)}`,
  );
  return execFileSync(
    'esbuild',
    [
      path.join(CORE, entry),
      '--bundle',
      `--format=${format}`,
      '--target=es2022',
      '--charset=utf8',
      '--minify-whitespace',
      '--log-level=warning',
      ...defines,
    ],
    { encoding: 'utf8' },
  );
}

// The page's script: what the build embeds as core.js.
function coreScript() {
  return bundle('page.js', 'iife');
}

function loadCore() {
  // Run in this realm, so that results compare deeply with plain literals and a fake Date reaches it.
  const module = { exports: {} };
  vm.runInThisContext('(function (module, exports) {' + bundle('index.js', 'cjs') + '\n})', {
    filename: 'core.js',
  })(module, module.exports);
  return module.exports.default;
}

// Runs fn with the local clock standing at `when` (a local date-time text such as
// "2024-01-15T10:00"), for everything that reads today's date.
function atTime(when, fn) {
  const Real = Date;
  const t = new Real(when).getTime();
  class Fixed extends Real {
    constructor(...args) {
      if (args.length) super(...args);
      else super(t);
    }
    static now() {
      return t;
    }
  }
  globalThis.Date = Fixed;
  try {
    return fn();
  } finally {
    globalThis.Date = Real;
  }
}

// A ledger of the given congregants and entries, each completed as the page would make it.
// more: fields laid over the blank ledger (cur, yz…), its settings over the blank settings.
let Shared = null;
function ledger(members = [], entries = [], more = {}) {
  const Core = (Shared ??= loadCore());
  const { settings, ...fields } = more;
  const d = Object.assign(Core.blank(), fields);
  Object.assign(d.settings, settings);
  for (const m of members) d.members.push(Core.member(m));
  for (const e of entries) d.entries.push(Core.entry(e));
  return d;
}

module.exports = { loadCore, coreScript, atTime, ledger, SETTINGS };
