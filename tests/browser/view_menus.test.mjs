// The options menu under a report table, as a viewer uses it in headless chromium against the
// program's own web server: hiding a column hides it in this view and in every other view the
// viewer goes on to, and showing it brings it back everywhere; the configuration file keeps it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { configuration, startServer, tearDown, testSite, view } from './harness.mjs';

const site = testSite('view-menus');
const { data, work, runProgram } = site;
const hosts = ['alpha', 'bravo', 'charlie', 'delta'];

// Host i makes i + 1 requests.
function makeLog() {
  const lines = [];
  hosts.forEach((host, i) => {
    for (let k = 0; k <= i; k++) {
      lines.push(`${host} - - [02/Mar/2026:10:0${k}:00 +0000] "GET /p${k}.html HTTP/1.1" 200 ${300 + 10 * i + k} "-" "Agent/1"`);
    }
  });
  return lines.join('\n') + '\n';
}

// Two views of the same host table, in two orders.
const config = (source) => configuration({
  name: 'site', source, entry: null,
  settings: { count_hits: true, count_page_views: true, count_bandwidth: true, count_visitors: false,
              statistics_server_directory: `${data}/WebServerRoot/` },
  crossReferences: [['hostname'], ['date/time', 'page']],
  views: [view('Busiest hosts', 'field:hostname', { table: 'Hosts' }),
          view('Hosts by name', 'field:hostname', { table: 'Hosts', sort: 'alphabetically' })],
});

let browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), makeLog());
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config(path.join(work, 'access.log')));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

// Whether the host table's heading row has a bandwidth column (the pie chart's caption says
// "Bandwidth" too, so only the row that heads the hosts counts).
async function hasBandwidthColumn() {
  return page.$$eval('tr', (rows) => rows.some((tr) => {
    const cells = [...tr.children].map((td) => td.textContent.trim());
    return cells.includes('Hostname') && cells.some((c) => c.startsWith('Bandwidth'));
  }));
}

// The host names of the table, in page order.
async function hostOrder() {
  return page.$$eval('a', (links, names) => links.map((a) => a.textContent.trim()).filter((t) => names.includes(t)), hosts);
}

async function chooseOption(label) {
  await Promise.all([page.waitForNavigation(), page.selectOption('select[name^="cgionly_viewelement"]', { label })]);
}

async function openView(name) {
  await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${name}")`)]);
}

test('a column hidden in one view is hidden in the next view too, and comes back in both', async () => {
  const answer = await page.goto(`${base}/?rfcf+site+cm+vs+asv+0`);
  assert.equal(answer.status(), 200);
  assert.deepEqual(await hostOrder(), [...hosts].reverse());
  assert.ok(await hasBandwidthColumn(), 'the bandwidth column is shown at first');

  await chooseOption('hide bandwidth column');
  assert.ok(page.url().includes('cgionly_hideviewelement_BytesColumn'), page.url());
  assert.equal(await hasBandwidthColumn(), false, 'hidden in this view');

  await openView('Hosts by name');
  assert.deepEqual(await hostOrder(), [...hosts], 'the other view, in its own order');
  assert.equal(await hasBandwidthColumn(), false, 'hidden in the other view as well');

  await chooseOption('show bandwidth column');
  assert.ok(await hasBandwidthColumn(), 'shown again');
  await openView('Busiest hosts');
  assert.ok(await hasBandwidthColumn(), 'shown again in the first view');

  // A viewer's choice lives in the pages' temporary configuration, not in the configuration.
  assert.ok(!fs.readFileSync(path.join(data, 'Configs', 'site'), 'utf8').includes('BytesColumn'));
});
