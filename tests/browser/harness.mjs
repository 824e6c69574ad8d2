// What every browser test file needs besides its own log and pages: a free loopback port for the
// program's web server, and waiting for a condition with a clear failure when it never holds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export async function until(condition, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`gave up waiting: ${what}`);
}

// The processes (request children of the server, which lead sessions of their own) whose data
// directory lies inside dir.
function processesUsing(dir) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environment = fs.readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (environment.some((v) => v.startsWith(`VORIVIREZIREVAVDIR=${dir}`))) found.push(Number(name));
    } catch {}
  }
  return found;
}

// Removes a test's directory once the server's request children are gone: a child that outlived
// its data directory would make a new one beside the program, which later runs would find.
// The test's verdict never rests on it.
export async function removeTree(dir) {
  for (const pid of processesUsing(dir)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await until(() => processesUsing(dir).length === 0, 10, 'the request children to end').catch(() => {});
  for (let attempt = 0; attempt < 60; ++attempt) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 250));
    }
  }
  console.warn(`left behind: ${dir}`);
}

// The log fields of an Apache combined log, as configuration text.
export const combinedLogFields = `log_field_info
  standard
  "hostname" "host" 1 0 "." false false false collapsed
  "ident" "flat" 2 0 "" false false false collapsed
  "authuser" "flat" 3 0 "" false false false collapsed
  "date/time" "date/time" 4 0 "" false false false collapsed
  "method" "flat" 5 1 "" false false false collapsed
  "page" "page" 5 2 "/?" true true true collapsed
  "protocol" "flat" 5 3 "" false false false collapsed
  "server_response" "response" 6 0 "" false false false collapsed
  "bytes" "size" 7 0 "" false false false collapsed
  "referrer" "url" 8 0 "/" true true true collapsed
  "agent" "agent" 9 0 "" false false true collapsed
  field_end`;
