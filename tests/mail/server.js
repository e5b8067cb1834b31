'use strict';
// The mail tests' real SMTP server (smtp_server.py on Debian's aiosmtpd) and the certificates it
// shows, made with openssl: an authority of the test's own, a server certificate it signed for
// 127.0.0.1, and one it signed for another name.
//
//   const certs = makeCerts(dir);
//   const smtp = await startSmtp({ dir, cert: certs.good, user, password });
//   ... smtp.port, smtp.messages() (stored files, oldest first), await smtp.stop()

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const PY = '/usr/bin/python3';
const HERE = __dirname;

function makeCerts(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const f = (n) => path.join(dir, n);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl(
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-days',
    '2',
    '-subj',
    '/CN=Test Mail Authority',
    '-keyout',
    f('ca.key'),
    '-out',
    f('ca.pem'),
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  );
  const leaf = (name, san) => {
    ssl(
      'req',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-subj',
      `/CN=${name}`,
      '-keyout',
      f(`${name}.key`),
      '-out',
      f(`${name}.csr`),
    );
    fs.writeFileSync(f(`${name}.ext`), `subjectAltName=${san}\nextendedKeyUsage=serverAuth\n`);
    ssl(
      'x509',
      '-req',
      '-in',
      f(`${name}.csr`),
      '-CA',
      f('ca.pem'),
      '-CAkey',
      f('ca.key'),
      '-CAcreateserial',
      '-days',
      '2',
      '-extfile',
      f(`${name}.ext`),
      '-out',
      f(`${name}.pem`),
    );
    return { cert: f(`${name}.pem`), key: f(`${name}.key`) };
  };
  return {
    ca: f('ca.pem'),
    good: leaf('localhost', 'DNS:localhost,IP:127.0.0.1'),
    wrongName: leaf('elsewhere', 'DNS:elsewhere.test'),
  };
}

// Resolves once the server listens. opts: dir, cert ({cert, key}), user, password, port, tls,
// closeAfter.
function startSmtp(opts) {
  const args = [
    path.join(HERE, 'smtp_server.py'),
    '--dir',
    opts.dir,
    '--cert',
    opts.cert.cert,
    '--key',
    opts.cert.key,
    '--user',
    opts.user,
    '--password',
    opts.password,
  ];
  if (opts.port) args.push('--port', String(opts.port));
  if (opts.tls) args.push('--tls');
  if (opts.closeAfter) args.push('--close-after', String(opts.closeAfter));
  const child = spawn(PY, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (b) => (err += b));
  const exited = new Promise((r) => child.once('exit', r));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('the SMTP server did not start:\n' + err)),
      10000,
    );
    child.once('exit', () => reject(new Error('the SMTP server ended:\n' + err)));
    child.stdout.on('data', (b) => {
      out += b;
      const m = /ready (\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        port: Number(m[1]),
        log: () => err,
        messages: () => messages(opts.dir),
        async stop() {
          child.stdin.end();
          const t = setTimeout(() => child.kill('SIGKILL'), 3000);
          await exited;
          clearTimeout(t);
        },
      });
    });
  });
}

function messages(dir) {
  return fs.existsSync(dir)
    ? fs
        .readdirSync(dir)
        .filter((n) => n.endsWith('.eml'))
        .sort()
        .map((n) => path.join(dir, n))
    : [];
}

// What Python's email package reads in a stored message (read_message.py).
function readMessage(file) {
  return JSON.parse(
    execFileSync(PY, [path.join(HERE, 'read_message.py'), file], { encoding: 'utf8' }),
  );
}

// The envelope the server was given: sender, then recipients.
function envelope(file) {
  return fs
    .readFileSync(file + '.env', 'utf8')
    .trim()
    .split('\n');
}

module.exports = { makeCerts, startSmtp, readMessage, envelope };
