// The database information page's scan of the log source, and the open tab of the options page
// kept in the configuration file: headless chromium against the program's own web server on a
// free loopback port, in a data directory of its own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, choosePasswordOnFirstVisit, configuration, openConfigurationMenu, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('scan');
const { data, work } = site;
const password = 'database scan admin';
const configFile = path.join(data, 'Configs', 'site');

// Seven lines; the filter rejects the three under /private/, the deepest page among them.
const log = [
  'alpha - - [17/May/2026:08:15:00 +0000] "GET /a/b/c.html HTTP/1.1" 200 100 "-" "Agent/1"',
  'bravo - - [17/May/2026:09:00:00 +0000] "GET /private/1/2/3/4.html HTTP/1.1" 200 200 "-" "Agent/1"',
  'alpha - - [17/May/2026:12:30:00 +0000] "GET /a.html HTTP/1.1" 200 100 "-" "Agent/1"',
  'bravo - - [18/May/2026:10:00:00 +0000] "GET /private/c.html HTTP/1.1" 200 300 "-" "Agent/1"',
  'alpha - - [18/May/2026:11:11:11 +0000] "GET /b.html HTTP/1.1" 200 200 "-" "Agent/1"',
  'bravo - - [18/May/2026:21:40:00 +0000] "GET /private/ HTTP/1.1" 200 100 "-" "Agent/1"',
  'charlie - - [18/May/2026:21:41:00 +0000] "GET /a/ HTTP/1.1" 200 100 "-" "Agent/1"',
].join('\n') + '\n';

const config = (source) => configuration({
  name: 'site', source, entry: null, settings: { count_hits: true },
  filters: ['if_a_then_b_else_c page "" matches_using_wildcards value /private/* reject "" "" "" "" goto_next_filter "" "" "" "" collapsed'],
});

let browser, page, address;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), log);
  fs.writeFileSync(configFile, config(path.join(work, 'access.log')));
  ({ browser, address } = await startServer(site));
  page = await browser.newPage();
  await choosePasswordOnFirstVisit(page, address, password);
});

after(() => tearDown(site));

test('Scan and Summarize Log Source shows the entries, the accepted ones and the depths, and builds nothing', async () => {
  await openConfigurationMenu(page, address, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Database Information')]);
  assert.match(await page.title(), /Database information for site/, await bodyText(page));
  const before = await bodyText(page);
  assert.ok(before.includes('Database built: no'), before);
  assert.ok(!before.includes('Number of entries in current Log Source'), before);

  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_scanlogsource"]')]);
  assert.match(await page.title(), /Database information for site/, await bodyText(page));
  const text = await bodyText(page);
  assert.match(text, /Files in current Log Source: \S*access\.log/, text);
  assert.match(text, /Number of entries in current Log Source: 7 /, text);
  assert.match(text, /Entries accepted by the filters: 4 /, text);
  assert.match(text, /Depth of page field in Log Source: [1-9]\d* \(\/a\/b\/c\.html\)/, text);
  assert.match(text, /Depth of hostname field in Log Source: \d+ \((alpha|bravo|charlie)\)/, text);
  assert.ok(text.includes('Database built: no'), text);
  assert.ok(!fs.existsSync(path.join(data, 'Databases', 'site')), 'the scan builds no database');
});

test('a tab chosen on the options page is saved as active_category and opens next time', async () => {
  await openConfigurationMenu(page, address, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Configuration Options...')]);
  await Promise.all([page.waitForNavigation(), page.click('a.totalAnchor:text-is("Stats Colors")')]);
  const saved = fs.readFileSync(configFile, 'utf8');
  assert.match(saved, /^\s*active_category\s+"?statscolors"?\s*$/m, saved);

  // The configuration's menu, then its options again: the saved tab is the open one.
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_configpage"]')]);
  assert.match(await page.title(), /Configuration page for site/, await bodyText(page));
  await Promise.all([page.waitForNavigation(), page.click('text=Configuration Options...')]);
  assert.equal(await page.inputValue('input[name="ac"]'), 'statscolors');
  assert.ok((await bodyText(page)).includes('Red Green Blue'), await bodyText(page));
});
