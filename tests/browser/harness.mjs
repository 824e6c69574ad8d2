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

// Removes a test's directory once the server's request children have let go of it: a child
// still finishing a file makes rmdir fail for a moment. The test's verdict never rests on it.
export async function removeTree(dir) {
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
