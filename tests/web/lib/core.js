// Loads web/core.js as the build embeds it: the build settings filled in with the tests' values,
// which every test that checks a setting reads from SETTINGS here.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SETTINGS = {
  '@SITE@': 'https://maker.test',
  '@SITEHOST@': 'maker.test',
  '@WHATSAPP@': 'https://chat.test/',
};

function loadCore() {
  let text = fs.readFileSync(path.join(__dirname, '../../../web/core.js'), 'utf8');
  for (const [token, value] of Object.entries(SETTINGS)) text = text.split(token).join(value);
  // Run in this realm, so that results compare deeply with plain literals and a fake Date reaches it.
  const module = { exports: {} };
  vm.runInThisContext('(function (module) {' + text + '\n})', { filename: 'core.js' })(module);
  return module.exports;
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

module.exports = { loadCore, atTime, ledger, SETTINGS };
