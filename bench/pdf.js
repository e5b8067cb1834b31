// What the PDF benchmarks share: the host's browser as a small script that keeps the flags the
// host gave it and a copy of the page they name, then runs the real browser with them; and that
// page printed again by the browser alone with the same flags, the baseline.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const BROWSER = process.env.SORVEL_BROWSER || '/usr/bin/chromium';
const ms = (t) => Number(process.hrtime.bigint() - t) / 1e6;

// The browser for the host, in dir.
function keeper(dir) {
  const file = path.join(dir, 'browser');
  fs.writeFileSync(file, `#!/bin/sh
printf '%s\\n' "$@" > '${dir}/args'
for a; do case "$a" in file://*) cp "\${a#file://}" '${dir}/page.html';; esac; done
exec '${BROWSER}' "$@"
`, { mode: 0o755 });
  return file;
}

// The page the host printed last, printed again by the browser alone with the host's flags.
function barePrint(dir) {
  const args = fs.readFileSync(path.join(dir, 'args'), 'utf8').split('\n').filter(Boolean).map((a) =>
    a.startsWith('--print-to-pdf=') ? '--print-to-pdf=' + path.join(dir, 'bare.pdf') : a.startsWith('file://') ? 'file://' + path.join(dir, 'page.html') : a);
  fs.rmSync(path.join(dir, 'bare.pdf'), { force: true });
  const t = process.hrtime.bigint();
  execFileSync(BROWSER, args, { stdio: 'ignore' });
  if (!fs.statSync(path.join(dir, 'bare.pdf')).size) throw new Error('the bare print made no PDF');
  return ms(t);
}

module.exports = { keeper, barePrint, BROWSER };
