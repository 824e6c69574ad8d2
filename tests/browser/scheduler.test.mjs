// The scheduler as the administrator uses it: headless chromium against the program's own web
// server on a fresh data directory. An update added on the scheduler page for the next minute
// is written to the schedule file, and the server runs it at that minute.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { configuration, startServer, tearDown, testSite, until } from './harness.mjs';

// The page's hours and the server's clock agree on UTC.
const site = testSite('scheduler', { TZ: 'UTC' });
const { data, work } = site;
const password = 'sched-Pass 1';

let browser, address;

const config = (log) => configuration({
  name: 'site', source: log,
  settings: { count_hits: true, prompt_before_erasing_database: false },
  logFields: ['hostname', 'date/time', 'page'],
});

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  const log = path.join(work, 'access.log');
  fs.writeFileSync(log, 'alpha - - [17/May/2026:10:00:00 +0000] "GET /a.html HTTP/1.1" 200 10 "-" "A/1"\n');
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config(log));
  ({ browser, address } = await startServer(site));
});

after(() => tearDown(site));

const bodyText = async (page) => (await page.innerText('body')).replace(/\s+/g, ' ');
const two = (n) => String(n).padStart(2, '0');

async function click(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
  const text = await bodyText(page);
  assert.ok(!/is not available in this version|Error/.test(text), text);
}

test('a scheduled update added on the scheduler page is saved and runs at its minute', { timeout: 240000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(address);
  assert.match(await page.title(), /Choose the Administrator Password/);
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  await click(page, 'input[name="finish"]');
  await page.goto(address);
  assert.match(await page.title(), /Main Menu/);
  await click(page, '#menu_scheduling');
  assert.match(await page.title(), /Scheduler/);
  assert.ok((await bodyText(page)).includes('create a scheduled action'));

  // The create button, then open the new action's editor.
  await click(page, 'input[name="duplicate this scheduled action (0)"]');
  await click(page, 'input[name="expand this scheduled action (0)"]');
  // The next minute, or the one after when this one is nearly over.
  const now = new Date();
  const due = new Date(now.getTime() + (now.getUTCSeconds() > 45 ? 120000 : 60000));
  await page.selectOption('select[name="treevar_scheduledaction_hour_0"]', { label: two(due.getUTCHours()) });
  await page.selectOption('select[name="treevar_scheduledaction_minute_0"]', { label: two(due.getUTCMinutes()) });
  await page.selectOption('select[name="treevar_scheduledaction_configname_0"]', { label: 'site' });
  await page.selectOption('select[name="treevar_scheduledaction_configmode_0"]', { label: 'Update Database' });
  await click(page, 'input[name="cgionly_schedmainmenu"]');
  assert.match(await page.title(), /Main Menu/);

  const schedule = fs.readFileSync(path.join(data, 'schedule'), 'utf8');
  assert.equal(schedule,
               `scheduled "site" "update_database" * * * ${due.getUTCHours()} ${due.getUTCMinutes()} "expanded" "" \n`);

  // The server's once-a-minute check starts the update: the database appears.
  const database = path.join(data, 'Databases', 'site');
  assert.ok(!fs.existsSync(database), 'no database before its time');
  await until(() => fs.existsSync(database) && fs.readdirSync(database).length > 0, 200,
              () => `the scheduled update to build the database (${site.output})`);
  const taskLog = fs.existsSync(path.join(data, 'TaskLog')) ? fs.readFileSync(path.join(data, 'TaskLog'), 'utf8') : '';
  assert.ok(taskLog.includes('RUN_SCHEDULED_TASK'), taskLog);
  await context.close();
});
