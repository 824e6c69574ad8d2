// The configuration pages as the administrator uses them: headless chromium against the program's
// own web server on a free loopback port, in a data directory of its own. An option changed on a
// category tab is saved into the configuration file and shown again; the database information
// page shows the figures of the database built from a log made here.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, choosePasswordOnFirstVisit, configuration, openConfigurationMenu, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('options');
const { data, work, runProgram } = site;
const password = 'options page admin';
const configFile = path.join(data, 'Configs', 'site');

// Six hits from two hosts on 17 and 18 May 2026: the first at 08:15:00, the last at 21:40:00.
const log = [
  'alpha - - [17/May/2026:08:15:00 +0000] "GET /a.html HTTP/1.1" 200 100 "-" "Agent/1"',
  'bravo - - [17/May/2026:09:00:00 +0000] "GET /b.html HTTP/1.1" 200 200 "-" "Agent/1"',
  'alpha - - [17/May/2026:12:30:00 +0000] "GET /a.html HTTP/1.1" 200 100 "-" "Agent/1"',
  'bravo - - [18/May/2026:10:00:00 +0000] "GET /c.html HTTP/1.1" 200 300 "-" "Agent/1"',
  'alpha - - [18/May/2026:11:11:11 +0000] "GET /b.html HTTP/1.1" 200 200 "-" "Agent/1"',
  'bravo - - [18/May/2026:21:40:00 +0000] "GET /a.html HTTP/1.1" 200 100 "-" "Agent/1"',
].join('\n') + '\n';

const config = (source) => configuration({
  name: 'site', source,
  settings: { count_hits: true, active_category: 'statsmisc', number_thousands_divider: ',',
              config_view_statistics_password: 'viewer-secret' },
});

let browser, page, address;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), log);
  fs.writeFileSync(configFile, config(path.join(work, 'access.log')));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  ({ browser, address } = await startServer(site));
  page = await browser.newPage();
  await choosePasswordOnFirstVisit(page, address, password);
});

after(() => tearDown(site));

test('an option changed on a tab is saved to the configuration file and shown on the next page', async () => {
  await openConfigurationMenu(page, address, 'site');
  const menu = await bodyText(page);
  assert.ok(menu.includes('Update Database From Log Source') && menu.includes('Database Information'), menu);
  await Promise.all([page.waitForNavigation(), page.click('text=Configuration Options...')]);
  assert.match(await page.title(), /Configuration options for site/, await bodyText(page));
  const tabs = await page.$$eval('a.totalAnchor', (all) => all.map((a) => a.textContent.trim()));
  assert.equal(tabs.length, 18, tabs.join(', '));
  assert.ok(tabs.includes('Stats Misc') && !tabs.includes('Internal'), tabs.join(', '));

  // Stats Misc: the thousands divider is a text field, compact tables a check box.
  assert.equal(await page.inputValue('input[name="ntd"]'), ',');
  await page.fill('input[name="ntd"]', '.');
  await page.check('input[name="ct"][type="checkbox"]');
  // Another tab saves the changes made here.
  await Promise.all([page.waitForNavigation(), page.click('a.totalAnchor:text-is("Security")')]);
  assert.match(await page.title(), /Configuration options for site/, await bodyText(page));
  const saved = fs.readFileSync(configFile, 'utf8');
  const lines = saved.split('\n').filter((l) => /^\s*(ntd|ct|ac|cvsp)\b/.test(l)).join('\n');
  assert.match(saved, /^\s*(number_thousands_divider|ntd)\s+"?\."?\s*$/m, lines);
  assert.match(saved, /^\s*(compact_tables|ct)\s+(true|t)\s*$/m, lines);

  // The viewer password is never put into the page; saving with its field empty keeps it.
  const secret = await page.inputValue('input[name="cvsp"]');
  assert.equal(secret, '');
  assert.ok(!(await page.content()).includes('viewer-secret'));
  // It is kept as a salted hash: the clear text of the hand-written file is gone at the save.
  const keptHash = () => /^\s*(config_view_statistics_password|cvsp)\s+"?(\$(y|6)\$[^"\s]+)/m.exec(fs.readFileSync(configFile, 'utf8'))?.[2];
  assert.ok(keptHash(), fs.readFileSync(configFile, 'utf8').split('\n').filter((l) => /cvsp|view_statistics_password/.test(l)).join('\n'));
  assert.doesNotMatch(fs.readFileSync(configFile, 'utf8'), /viewer-secret/);
  const firstHash = keptHash();

  // Back on Stats Misc, the page shows what was saved.
  await Promise.all([page.waitForNavigation(), page.click('a.totalAnchor:text-is("Stats Misc")')]);
  assert.equal(await page.inputValue('input[name="ntd"]'), '.');
  assert.equal(await page.isChecked('input[name="ct"][type="checkbox"]'), true);
  assert.equal(keptHash(), firstHash, 'the password survived two saves');
});

test('the database information page shows the figures of the built database', async () => {
  await openConfigurationMenu(page, address, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Database Information')]);
  assert.match(await page.title(), /Database information for site/, await bodyText(page));
  const text = await bodyText(page);
  assert.ok(text.includes('Configuration name: site'), text);
  assert.ok(text.includes('Database built: yes'), text);
  assert.match(text, /Database fields: hostname,\s*date\/time,\s*page/i, text);
  assert.match(text, /Earliest entry in database: 17\/May\/2026 08:15:00/, text);
  assert.match(text, /Latest entry in database: 18\/May\/2026 21:40:00/, text);
  assert.match(text, /Total database data size: [1-9]/, text);
  // Back to the configuration's menu.
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_configpage"]')]);
  assert.match(await page.title(), /Configuration page for site/);
});

test('Show Matching Files on the Default Configuration, which has no log source, says that nothing matches', async () => {
  await page.goto(address);
  await Promise.all([page.waitForNavigation(), page.click('text=Default Configuration')]);
  assert.match(await page.title(), /Default Configuration/, await bodyText(page));
  await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Show Matching Files' }).click()]);
  const text = await bodyText(page);
  assert.match(await page.title(), /Default Configuration/, text);
  assert.ok(text.includes('No files match the current log source(s).'), text);
  assert.ok(!/Internal error/i.test(text), text);
});

test('the main menu shows each entry with its picture, and Documentation opens the documentation', async () => {
  await page.goto(address);
  assert.match(await page.title(), /Main Menu/);
  const pictures = await page.$$eval('img', (all) => all.map((i) => i.getAttribute('src')));
  for (const entry of ['quickstart', 'openconfig', 'viewdocs', 'logout'])
    assert.ok(pictures.some((src) => src.endsWith(`/${entry}.gif`)), `${entry}: ${pictures.join(' ')}`);
  const [docs] = await Promise.all([page.waitForEvent('popup'), page.click('#menu_viewdocs')]);
  await docs.waitForLoadState('load');
  assert.match(await docs.title(), /Vantrel/, await docs.content());
  assert.ok((await docs.$$('a')).length > 5, 'the contents lead on to the pages');
  assert.match(await bodyText(docs), /Quick Start|command line/i);
  await docs.close();
});
