// What Quick Start leaves when things go wrong, as the user sees it: a wrong format chosen by hand
// ends on a page that says why (the counts and the first rejected lines) and leads back to the
// format choice, with no unfinished task and no empty configuration left behind; a name that is
// taken is asked about before anything is overwritten; an error page answers with its status.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, startServer, tearDown, testSite, until } from './harness.mjs';

const site = testSite('wizard-outcomes');
const { root, data } = site;
const log = path.join(root, 'access.log');
const lines = [];
for (let n = 0; n < 12; n++)
  lines.push(`192.0.2.${n % 5} - - [0${1 + (n % 3)}/Mar/2026:10:${String(n).padStart(2, '0')}:00 +0000] ` +
             `"GET /page${n % 4}.html HTTP/1.1" 200 ${300 + n} "-" "Agent/1"`);

let browser, page, address;

before(async () => {
  fs.writeFileSync(log, lines.join('\n') + '\n');
  ({ browser, address } = await startServer(site));
  page = await (await browser.newContext()).newPage();
  await page.goto(address);
  await page.fill('input[name="password1"]', 'outcomes');
  await page.fill('input[name="password2"]', 'outcomes');
  await submit('input[name="finish"]');
});

after(() => tearDown(site));

const text = () => bodyText(page);
const submit = (selector) => Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click(selector)]);
const chosenFormat = () => page.$eval('select[name="lff"]', (s) => s.selectedOptions[0]?.textContent.trim());
const chooseFormat = (label) =>
  Promise.all([page.waitForNavigation({ timeout: 120000 }), page.selectOption('select[name="lff"]', { label })]);
const config = (name) => path.join(data, 'Configs', name);
const database = (name) => path.join(data, 'Databases', name);

// Every task TaskLog begins for the configuration also ends there.
function tasksOf(name) {
  const entries = fs.readFileSync(path.join(data, 'TaskLog'), 'utf8').split('\n')
    .filter((l) => l.split('\t')[4] === name);
  return { begun: entries.filter((l) => l.split('\t')[2] === 'BEGIN_TASK').length,
           ended: entries.filter((l) => l.split('\t')[2] === 'END_TASK'), entries };
}

// Main menu, Quick Start, the log; with autodetect off the format page offers every format.
async function quickStartToFormats() {
  await page.goto(address);
  await submit('#menu_quickstart');
  await page.fill('input[name="treevar_logsource_pathname_0"]', log);
  await page.check('input[name="cgionly_dontautodetect"]');
  await submit('input[name="cgionly_next"] >> nth=0');
  assert.match(await page.title(), /Log Format/, await text());
}

// From the format page with a format chosen: Next, Next, the name, Save.
async function nameAndSave(name) {
  await submit('input[name="cgionly_next"]');
  assert.match(await page.title(), /What to Count/, await text());
  await submit('input[name="cgionly_next"]');
  assert.match(await page.title(), /Name the Configuration/, await text());
  await page.fill('input[name="cn"]', name);
  await submit('input[name="save"]');
}

async function untilTitle(pattern) {
  let title = '';
  await until(async () => pattern.test(title = await page.title().catch(() => '')), 120,
              () => `a page titled ${pattern}, not "${title}"`);
  await page.waitForLoadState('load');
}

test('a wrong format ends on the reasons and a way back to the format choice, leaving nothing half-made', async () => {
  await quickStartToFormats();
  await chooseFormat('Apache Error Log Format (with client)');
  await nameAndSave('shop');
  await untilTitle(/No valid log entries found/);
  const shown = await text();
  assert.ok(shown.includes(`${lines.length} lines were read and ${lines.length} log entries rejected`), shown);
  assert.ok(shown.includes('The first rejected lines'), shown);
  assert.ok(shown.includes(lines[0]), `the first line itself: ${shown}`);
  assert.ok(!fs.existsSync(config('shop')), 'no configuration saved for a build that failed');
  assert.ok(!fs.existsSync(database('shop')), `no database left from it: ${fs.existsSync(database('shop')) && fs.readdirSync(database('shop'))}`);
  const tasks = tasksOf('shop');
  assert.ok(tasks.begun > 0, tasks.entries.join(' | '));
  assert.equal(tasks.ended.length, tasks.begun, `every task ended: ${tasks.entries.join(' | ')}`);
  assert.ok(tasks.ended.some((l) => l.split('\t')[6] === 'failed'), tasks.entries.join(' | '));

  // Back to the format page, the failed choice still chosen; the right one builds the report.
  await submit('button[name="cgionly_changeformat"]');
  assert.match(await page.title(), /Log Format/, await text());
  assert.equal(await chosenFormat(), 'Apache Error Log Format (with client)');
  await chooseFormat('Apache/NCSA Combined Log Format');
  await nameAndSave('shop');
  await untilTitle(/Configuration page for shop/);
  assert.ok(fs.existsSync(config('shop')) && fs.existsSync(database('shop')));
  assert.ok((await text()).includes('View Statistics'), await text());
});

test('a name that is taken is asked about first; another name, or overwriting, then goes on', async () => {
  const before = fs.readFileSync(config('shop'), 'utf8');
  const built = fs.statSync(database('shop')).mtimeMs;
  await quickStartToFormats();
  await chooseFormat('Apache/NCSA Combined Log Format');
  await nameAndSave('shop');
  assert.match(await page.title(), /Configuration Exists/, await text());
  assert.ok((await text()).includes('A configuration named shop exists already'), await text());
  assert.equal(fs.readFileSync(config('shop'), 'utf8'), before, 'asking changes no file');
  assert.equal(fs.statSync(database('shop')).mtimeMs, built, 'asking erases no database');

  await submit('input[name="recompute"]');
  assert.match(await page.title(), /Name the Configuration/, await text());
  assert.equal(await page.inputValue('input[name="cn"]'), 'shop');
  await page.fill('input[name="cn"]', 'shop2');
  await submit('input[name="save"]');
  await untilTitle(/Configuration page for shop2/);
  assert.equal(fs.readFileSync(config('shop'), 'utf8'), before, 'the other name left shop as it was');

  await quickStartToFormats();
  await chooseFormat('Apache/NCSA Combined Log Format');
  await nameAndSave('shop');
  assert.match(await page.title(), /Configuration Exists/, await text());
  await submit('input[name="save"]');
  await untilTitle(/Configuration page for shop/);
  assert.ok(fs.statSync(database('shop')).mtimeMs > built, 'overwriting builds the database anew');
});

test('an error page answers with its status, its title and a way back', async () => {
  const cases = [
    { url: `${address}?view+%22nosuch%22`, status: 404 },
    { url: `${address}?view+%22..%2Fx%22`, status: 400 },
  ];
  for (const c of cases) {
    const response = await page.goto(c.url);
    assert.equal(response.status(), c.status, `${c.url}: ${await text()}`);
    assert.match(await page.title(), /Error/);
    await Promise.all([page.waitForNavigation(), page.click('text=Back to the start page')]);
    assert.match(await page.title(), /Main Menu/, await text());
  }
});
