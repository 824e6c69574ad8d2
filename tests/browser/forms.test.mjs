// The forms of report pages as a viewer without a login uses them, and what such a viewer's
// forms may not do: headless chromium against the program's own web server on a free loopback
// port, in a data directory of its own, on a database built from a log made here.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { acceptAsHit, bodyText, hostsReportConfiguration, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('forms');
const { data, work, ipc, runProgram } = site;

const hosts = ['alpha', 'bravo', 'charlie', 'delta'];

// Host i makes 2 * (i + 1) requests on each of 17, 18 and 19 May 2026.
function makeLog() {
  const lines = [];
  const perDay = { 17: 0, 18: 0, 19: 0 };
  let n = 0;
  for (const day of [17, 18, 19]) {
    hosts.forEach((host, i) => {
      for (let k = 0; k < 2 * (i + 1) + (day === 18 ? 1 : 0); k++, n++) {
        const hour = String(n % 24).padStart(2, '0');
        lines.push(`${host} - - [${day}/May/2026:${hour}:00:00 +0000] "GET /page${n % 5}.html HTTP/1.1" 200 ${100 + n} "-" "Agent/1"`);
        perDay[day]++;
      }
    });
  }
  return { text: lines.join('\n') + '\n', perDay, total: n };
}

const config = (name, source) => hostsReportConfiguration(site, {
  name, source,
  settings: { allow_viewers_to_rebuild: true, prompt_before_erasing_database: false },
  filters: [acceptAsHit('*.gif')],
});

const withDividers = (n) => n.toLocaleString('en-US');
let browser, page, base, log;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  log = makeLog();
  fs.writeFileSync(path.join(work, 'access.log'), log.text);
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config('site', path.join(work, 'access.log')));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

async function chooseDay(which, day) {
  await page.selectOption(`select[name="cgionly_daterange_day_${which}"]`, String(day));
  await page.selectOption(`select[name="cgionly_daterange_month_${which}"]`, 'May');
  await page.selectOption(`select[name="cgionly_daterange_year_${which}"]`, '2026');
}

test('the date range narrows the overview to the days chosen', async () => {
  await page.goto(`${base}/?view+%22site%22`);
  assert.ok((await bodyText(page)).includes(`Total hits: ${withDividers(log.total)} `));
  await chooseDay('from', 18);
  await chooseDay('to', 18);
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_daterange_submit"]')]);
  const text = await bodyText(page);
  assert.ok(text.includes(`Total hits: ${log.perDay[18]} `), text);
  assert.ok(text.includes('Starting day: 18/May/2026') && text.includes('Ending day: 18/May/2026'), text);
});

test('ticking rows of a table and choosing the filter limits the page to them', async () => {
  await page.goto(`${base}/?view+%22site%22`);
  await page.click('a:text-is("Hosts")');
  await page.waitForLoadState('load');
  // The element menu shows the check boxes.
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[name^="cgionly_viewelement"]', { label: 'show filter checkboxes and menu' })]);
  const boxes = await page.$$('input[name^="cgionly_checkedlimititem_"]');
  assert.ok(boxes.length >= 2, 'the table offers check boxes');
  const labels = await page.$$eval('input[name^="cgionly_checkedlimititem_"]', (inputs) => inputs.map((i) => {
    const row = i.closest('tr');
    return row.innerText.replace(/\s+/g, ' ');
  }));
  await boxes[0].check();
  await boxes[1].check();
  const chosen = hosts.filter((h) => labels[0].includes(h) || labels[1].includes(h));
  assert.equal(chosen.length, 2, labels.join(' | '));
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[onchange*="cgionly_doChecksOptionNum"]', 'limit_to_checked')]);
  const text = await bodyText(page);
  for (const h of hosts) {
    const shown = await page.$(`a:text-is("${h}")`);
    assert.equal(Boolean(shown), chosen.includes(h), `${h} in: ${text}`);
  }
});

test('"Log Out" answers the logout page', async () => {
  await page.goto(`${base}/?view+%22site%22`);
  await Promise.all([page.waitForNavigation(), page.click('input[value="Log Out"]')]);
  assert.equal(await page.title(), 'Logged out');
  assert.ok((await bodyText(page)).includes('You have logged out'));
});

test('a browser without a login cannot stop the server, delete a configuration or write options', async () => {
  const stranger = await browser.newContext();
  const post = (form) => stranger.request.post(`${base}/`, { form, maxRedirects: 0 });
  const configFile = path.join(data, 'Configs', 'site');
  const before = fs.readFileSync(configFile, 'utf8');
  const answers = [
    await post({ kill: '1' }),
    await post({ cgionly_deleteconfig: 'Delete', rfcf: 'site' }),
    await post({ rfcf: 'site', write: 'Save', ln: 'changed' }),
    await post({ rfcf: 'site', savechanges: 'Save', authentication_command_line: '/bin/true' }),
    await post({ rfcf: '../../etc/passwd', cgionly_viewstats: 'View' }),
    await post({ rfcf: '/etc/passwd', cgionly_viewstats: 'View' }),
  ];
  for (const answer of answers) {
    const body = await answer.text();
    assert.ok(!body.includes('has been terminated'), body);
    assert.ok(!body.includes('root:'), 'no file outside the configurations is read');
  }
  assert.ok(!fs.existsSync(path.join(ipc, 'Killed')) && !fs.existsSync(path.join(ipc, 'DieServer')));
  assert.equal(fs.readFileSync(configFile, 'utf8'), before, 'the configuration is unchanged');
  assert.ok(fs.existsSync(path.join(data, 'Databases', 'site')), 'the database is still there');
  // The server still answers.
  const again = await stranger.request.get(`${base}/?view+%22site%22`);
  assert.ok((await again.text()).includes('Total hits'));
  await stranger.close();
});
