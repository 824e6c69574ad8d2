// Visitor sessions as a user meets them in a browser: headless chromium against the program's own
// web server, on a combined log whose configuration (written by hand) has date/time, page and
// visitor-id fields and session tracking on. The summary's counts, the session views in the
// sidebar, the paths tree and its arrows, and the sessions list with each session's clickstream.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { configuration, countEverything, hostAsVisitorId, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('sessions');
const { data, work, runProgram } = site;

// ---- the log ----

const agent = 'Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0';
const start = Date.UTC(2026, 2, 2, 10, 0, 0) / 1000;
const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function stamp(seconds) {
  const d = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getUTCDate())}/${months[d.getUTCMonth()]}/${d.getUTCFullYear()}:` +
         `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())} +0000`;
}

// [host, seconds after the start, page]: alpha's two hits are exactly 1800 s apart (one session),
// bravo's 1801 s (two sessions); charlie has three sessions: visits 1, 1 (delta), 2, 3 in all.
const hits = [
  ['alpha', 0, '/index.html'], ['alpha', 1800, '/docs/intro.html'],
  ['bravo', 100, '/index.html'], ['bravo', 1901, '/docs/intro.html'],
  ['charlie', 200, '/index.html'], ['charlie', 260, '/docs/intro.html'], ['charlie', 320, '/docs/faq.html'],
  ['charlie', 5000, '/index.html'], ['charlie', 9000, '/shop/cart.html'],
  ['delta', 300, '/shop/cart.html'], ['delta', 330, '/index.html'],
];

function makeLog() {
  return hits.map(([host, at, page]) =>
    `${host} - - [${stamp(start + at)}] "GET ${page} HTTP/1.1" 200 ${1000 + at % 97} "-" "${agent}"`).join('\n') + '\n';
}

// The administrator's configuration: combined-log fields, the host copied into the visitor id,
// session tracking on; no views given, so the default views (with the session views) are used.
const config = (name, source) => configuration({
  name, source,
  settings: { ...countEverything, track_session_information: true, statistics_server_directory: `${data}/WebServerRoot/` },
  databaseFields: ['hostname', 'date/time', 'page', 'visitor id'],
  filters: [hostAsVisitorId],
});

let browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), makeLog());
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config('site', path.join(work, 'access.log')));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

const bodyText = async () => (await page.innerText('body')).replace(/\s+/g, ' ');

async function openView(label) {
  await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${label}")`)]);
}

test('the session views are in the sidebar', async () => {
  const answer = await page.goto(`${base}/?view+%22site%22`);
  assert.equal(answer.status(), 200);
  const links = await page.$$eval('a', (all) => all.map((a) => a.textContent.replace(/\s+/g, ' ').trim()));
  for (const label of ['Sessions (summary)', 'Paths through the site', 'Paths through a page', 'Entry pages',
                       'Exit pages', 'Time spent on each page', 'Individual Session(s)']) {
    assert.ok(links.includes(label), `${label} in the sidebar: ${links}`);
  }
});

test('the summary splits at the time-out and gives the median of the visits', async () => {
  await openView('Sessions (summary)');
  const text = await bodyText();
  // alpha 1 (1800 s apart), bravo 2 (1801 s apart), charlie 3, delta 1: 7 sessions.
  for (const row of ['Total unique hosts: 4', 'Total sessions: 7', 'Repeat visitors: 2', 'One-time visitors: 2',
                     'Two-time visitors: 1', 'Three-time visitors: 1', 'Median visits per visitor: 1.50',
                     'Average visits per visitor: 1.75']) {
    assert.ok(text.includes(row), `${row} in: ${text}`);
  }
});

test('the paths page shows the tree of pages that followed the entry pages', async () => {
  await openView('Paths through the site');
  let text = await bodyText();
  assert.ok(text.includes('7 sessions entered the site'), text);
  assert.ok(/4\s*\(57\.14%\)\s*entered at \/index\.html/.test(text), text);
  assert.ok(/2\s*\(28\.57%\)\s*entered at \/shop\/cart\.html/.test(text), text);
  // Open /index.html with its arrow: the next pages and the sessions that ended there.
  const arrow = page.locator('a[href*="addtoesp:"]').first();
  await Promise.all([page.waitForNavigation(), arrow.click()]);
  text = await bodyText();
  assert.ok(/2\s*\(50\.00%\)\s*then visited \/docs\/intro\.html/.test(text), text);
  assert.ok(/2\s*\(50\.00%\)\s*then exited the site/.test(text), text);
  assert.ok(await page.locator('a[href*="removefromesp:"]').count() >= 1, 'the open node closes again');
});

test('the sessions list links each session to its clickstream', async () => {
  await openView('Individual Session(s)');
  const ids = await page.$$eval('a[href*="sessionid"]', (all) => all.map((a) => a.textContent.trim()));
  assert.equal(ids.length, 7, `${ids}`);
  const id = ids.find((i) => i.startsWith('charlie-'));
  assert.ok(id, `${ids}`);
  await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${id}")`)]);
  const text = await bodyText();
  assert.ok(text.includes('date/time page hit'), text);
  assert.ok(/02\/Mar\/2026 10:03:20\s+\/index\.html\s+02\/Mar\/2026 10:04:20\s+\/docs\/intro\.html\s+02\/Mar\/2026 10:05:20\s+\/docs\/faq\.html/.test(text), text);
  assert.equal(await page.locator('a[href*="sessionid"]').count(), 1, 'only that session is listed');
});
