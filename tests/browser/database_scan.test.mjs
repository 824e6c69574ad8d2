// The database information page's scan of the log source, and the open tab of the options page
// kept in the configuration file: headless chromium against the program's own web server on a
// free loopback port, in a data directory of its own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { freePort, until, removeTree, combinedLogFields } from './harness.mjs';

const program = process.env.VANTREL_PROGRAM;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-scan-'));
const data = path.join(root, 'data');
const work = path.join(root, 'work');
const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0' };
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

const config = (source) => `config_name "site"
log_source_url "${source}"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
count_hits true
${combinedLogFields}
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  field_end
log_filters
  standard
  if_a_then_b_else_c page "" matches_using_wildcards value /private/* reject "" "" "" "" goto_next_filter "" "" "" "" collapsed
  filter_end
`;

const bodyText = async (p) => (await p.innerText('body')).replace(/\s+/g, ' ');

let server, browser, page, address, printed = '';

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), log);
  fs.writeFileSync(configFile, config(path.join(work, 'access.log')));

  const port = await freePort();
  server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                 { cwd: work, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (chunk) => { printed += chunk; });
  server.stderr.on('data', (chunk) => { printed += chunk; });
  await until(() => /http:\/\/\S+:\d+\//.test(printed), 30, `the server to print its address (${printed})`);
  address = printed.match(/http:\/\/\S+:\d+\//)[0];
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  page = await browser.newPage();
  // A new installation: the first visit chooses the administrator password and logs in.
  await page.goto(address);
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    try {
      process.kill(-server.pid, 'SIGKILL');
    } catch {}
  }
  await removeTree(root);
});

// The main menu's Open Configuration, then the configuration's own menu.
async function openConfigurationMenu() {
  await page.goto(address);
  await Promise.all([page.waitForNavigation(), page.click('text=Open Configuration')]);
  await page.selectOption('select[name="rfcf"]', 'site');
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"][name="cgionly_openconfig"]')]);
  assert.match(await page.title(), /Configuration page for site/, await bodyText(page));
}

test('Scan and Summarize Log Source shows the entries, the accepted ones and the depths, and builds nothing', async () => {
  await openConfigurationMenu();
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
  await openConfigurationMenu();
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
