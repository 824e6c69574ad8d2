// The long actions of a configuration's menu as the administrator starts them in the browser:
// each answers a page at once and ends on the configuration's menu with the action's result, and
// the file it changed is there. Headless chromium against the program's own web server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, choosePasswordOnFirstVisit, configuration, openConfigurationMenu, startServer, tearDown, testSite, until } from './harness.mjs';

const site = testSite('actions');
const { data, work } = site;
const password = 'actions admin';
const configFile = path.join(data, 'Configs', 'site');
const database = path.join(data, 'Databases', 'site');
const htmlDirectory = path.join(work, 'html');

const line = (host, day, page) => `${host} - - [${day}/May/2026:08:15:00 +0000] "GET ${page} HTTP/1.1" 200 100 "-" "Agent/1"`;
const firstLines = [line('alpha', '17', '/a.html'), line('bravo', '17', '/b.html'), line('alpha', '18', '/c.html')];
const moreLines = [line('charlie', '19', '/d.html'), line('delta', '19', '/e.html')];
const otherLines = [line('echo', '20', '/f.html')];

let browser, page, address;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), firstLines.join('\n') + '\n');
  fs.writeFileSync(path.join(work, 'other.log'), otherLines.join('\n') + '\n');
  fs.writeFileSync(configFile, configuration({
    name: 'site', source: path.join(work, 'access.log'), entry: null,
    settings: { count_hits: true, generate_html_to_directory: htmlDirectory },
  }));
  ({ browser, address } = await startServer(site));
  page = await browser.newPage();
  await choosePasswordOnFirstVisit(page, address, password);
});

after(() => tearDown(site));

// The progress page refreshes itself until the action has ended; answers once the page the
// user lands on (its title matching `landing`) is there.
async function landOn(landing) {
  let title = '';
  await until(async () => landing.test(title = await page.title().catch(() => '')), 120,
              () => `the landing page ${landing}, not "${title}"`);
  await page.waitForLoadState('load');
}

// Presses a menu entry and follows the progress page to the configuration's menu.
async function pressAndLand(text) {
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click(`text=${text}`)]);
  await landOn(/Configuration page for site/);
}

const hitsOf = () => {
  const r = site.runProgram('-rfcf', 'site', '-gh', 't');
  return Number(/hits[^0-9]*(\d+)/i.exec(r)?.[1]);
};

// The configuration's menu with the line of the last action, and the way on to the statistics.
async function assertOnMenuWithResult(result) {
  assert.match(await page.title(), /Configuration page for site/, await bodyText(page));
  const text = await bodyText(page);
  assert.match(text, result, text);
  assert.ok(await page.$('text=View Statistics'), `a way on to the statistics: ${text}`);
}

test('Build Database ends on the menu with its result, and the database holds the log', async () => {
  await openConfigurationMenu(page, address, 'site');
  await pressAndLand('Build Database From Log Source');
  await assertOnMenuWithResult(/Processed 3 log entries/);
  assert.equal(hitsOf(), 3);
});

test('Update Database ends on the menu with its result, and the database holds the new lines', async () => {
  fs.appendFileSync(path.join(work, 'access.log'), moreLines.join('\n') + '\n');
  await openConfigurationMenu(page, address, 'site');
  await pressAndLand('Update Database From Log Source');
  await assertOnMenuWithResult(/Processed 2 log entries/);
  assert.equal(hitsOf(), 5);
});

test('Generate HTML Files ends on the menu with its result, and the pages are written', async () => {
  await openConfigurationMenu(page, address, 'site');
  await pressAndLand('Generate HTML Files');
  await assertOnMenuWithResult(/Wrote the report pages as static HTML files/);
  assert.ok(fs.existsSync(path.join(htmlDirectory, 'index.html')), 'index.html is written');
});

test('Add Other Log Data ends on the menu with its result, and the database holds the other log', async () => {
  await openConfigurationMenu(page, address, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Add Other Log Data To Database...')]);
  await page.fill('input[name="treevar_logsource_pathname_0"]', path.join(work, 'other.log'));
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click('input[name="cgionly_addlogfinish"]')]);
  await landOn(/Configuration page for site/);
  await assertOnMenuWithResult(/Processed 1 log entries/);
  assert.equal(hitsOf(), 6);
  assert.match(fs.readFileSync(configFile, 'utf8'), /access\.log/, 'the configuration keeps its own log source');
});

test('Rebuild asks first, naming the database, and once confirmed ends on the menu with its result', async () => {
  await openConfigurationMenu(page, address, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Rebuild Database From Log Source')]);
  assert.match(await page.title(), /Rebuild the Database/, await bodyText(page));
  const asking = await bodyText(page);
  assert.ok(asking.includes(database), asking);
  assert.ok(!asking.includes('__su'), asking);
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click('input[name="cgionly_next"]')]);
  await landOn(/Configuration page for site/);
  await assertOnMenuWithResult(/Processed 5 log entries/);
  assert.equal(hitsOf(), 5, 'the rebuild reads the log source alone');
});
