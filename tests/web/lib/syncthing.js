'use strict';
// Two Syncthing instances on loopback keeping one folder alike, for the tests of two computers'
// sync: Debian's own program, each with a home of its own, no discovery, relays, NAT or upgrades,
// each told the other's address, and a known REST API key so the test can pause the folder.
//
//   const pair = await startPair(root);     // pair.a.folder, pair.b.folder
//   await pair.a.pause(true);               // the partition: a stops syncing the folder
//   await pair.a.pause(false);
//   await pair.stop();

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const FOLDER_ID = 'ledger';
const START_LIMIT_MS = 30000;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// The device id a fresh home's key gives.
function generate(home) {
  const out = execFileSync(
    'syncthing',
    ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'],
    {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  const m =
    /Device ID:\s*([A-Z0-9-]+)/.exec(out) ||
    /<device id="([A-Z0-9-]+)"/.exec(fs.readFileSync(path.join(home, 'config.xml'), 'utf8'));
  if (!m) throw new Error(`no device id from syncthing generate:\n${out}`);
  return m[1];
}

function configXML(self, other, folder) {
  function device(d, addr) {
    return `<device id="${d.id}" name="${d.name}" compression="metadata" introducer="false"><address>${addr}</address><paused>false</paused><autoAcceptFolders>false</autoAcceptFolders></device>`;
  }
  return `<configuration version="36">
  <folder id="${FOLDER_ID}" label="${FOLDER_ID}" path="${folder}" type="sendreceive" rescanIntervalS="2" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
    <filesystemType>basic</filesystemType>
    <device id="${self.id}"></device>
    <device id="${other.id}"></device>
    <minDiskFree unit="%">0</minDiskFree>
    <paused>false</paused>
    <markerName>.stfolder</markerName>
    <maxConflicts>10</maxConflicts>
  </folder>
  ${device(self, 'dynamic')}
  ${device(other, `tcp://127.0.0.1:${other.listen}`)}
  <gui enabled="true" tls="false"><address>127.0.0.1:${self.gui}</address><apikey>${self.key}</apikey></gui>
  <options>
    <listenAddress>tcp://127.0.0.1:${self.listen}</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <startBrowser>false</startBrowser>
    <urAccepted>-1</urAccepted>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <crashReportingEnabled>false</crashReportingEnabled>
    <reconnectionIntervalS>1</reconnectionIntervalS>
    <minHomeDiskFree unit="%">0</minHomeDiskFree>
    <setLowPriority>false</setLowPriority>
  </options>
</configuration>
`;
}

async function rest(node, method, route, body) {
  const r = await fetch(`http://127.0.0.1:${node.gui}${route}`, {
    method,
    headers: { 'X-API-Key': node.key, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`syncthing ${method} ${route}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// Starts both; resolves once each sees the other connected.
async function startPair(root) {
  const nodes = [];
  for (const name of ['a', 'b']) {
    const home = path.join(root, `st-${name}`);
    const folder = path.join(root, `shared-${name}`);
    fs.mkdirSync(folder, { recursive: true });
    fs.mkdirSync(path.join(folder, '.stfolder'), { recursive: true });
    nodes.push({
      name,
      home,
      folder,
      id: generate(home),
      key: `key-${name}-${process.pid}-${Date.now()}`,
      gui: await freePort(),
      listen: await freePort(),
    });
  }
  const [a, b] = nodes;
  fs.writeFileSync(path.join(a.home, 'config.xml'), configXML(a, b, a.folder));
  fs.writeFileSync(path.join(b.home, 'config.xml'), configXML(b, a, b.folder));
  for (const n of nodes) {
    n.log = '';
    n.child = spawn(
      'syncthing',
      ['serve', `--home=${n.home}`, '--no-browser', '--no-restart', '--no-upgrade'],
      {
        env: { ...process.env, STNODEFAULTFOLDER: '1', STNOUPGRADE: '1', HOME: n.home },
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    n.child.stdout.on('data', (d) => (n.log += d));
    n.child.stderr.on('data', (d) => (n.log += d));
    n.exited = new Promise((r) => n.child.once('exit', r));
    n.pause = (paused) => rest(n, 'PATCH', `/rest/config/folders/${FOLDER_ID}`, { paused });
    n.rest = (method, route, body) => rest(n, method, route, body);
  }
  const until = Date.now() + START_LIMIT_MS;
  for (const n of nodes) {
    const other = n === a ? b : a;
    for (;;) {
      try {
        const c = await rest(n, 'GET', '/rest/system/connections');
        if (c.connections[other.id]?.connected) break;
      } catch {}
      if (Date.now() > until)
        throw new Error(`syncthing ${n.name} never met ${other.name}:\n${n.log.slice(-3000)}`);
      await sleep(200);
    }
  }
  return {
    a,
    b,
    async stop() {
      for (const n of nodes) n.child.kill('SIGTERM');
      await Promise.race([Promise.all(nodes.map((n) => n.exited)), sleep(5000)]);
      for (const n of nodes) if (n.child.exitCode === null) n.child.kill('SIGKILL');
    },
  };
}

module.exports = { startPair };
