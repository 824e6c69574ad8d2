// The options menu under a report table, as a viewer uses it in headless chromium against the
// program's own web server: hiding a column hides it in this view and in every other view the
// viewer goes on to, and showing it brings it back everywhere; the configuration file keeps it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { freePort, until, removeTree, combinedLogFields } from './harness.mjs';

const program = process.env.VANTREL_PROGRAM;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-browser-'));
const data = path.join(root, 'data');
const work = path.join(root, 'work');
const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0' };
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
function config(source) {
  return `config_name "site"
log_source_url "${source}"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
count_hits true
count_page_views true
count_bandwidth true
count_visitors false
statistics_server_directory "${data}/WebServerRoot/"
${combinedLogFields}
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  field_end
cross_reference_groups
  hostname xref_group_end
  date/time page xref_group_end
xref_groups_end
view_info standard
  "Busiest hosts" inherit collapsed
    "Hosts" "field:hostname" "inherit" t t entries (defaults) 10 20 0 collapsed subview_end
  "Hosts by name" inherit collapsed
    "Hosts" "field:hostname" "inherit" t t alphabetically (defaults) 10 20 0 collapsed subview_end
view_end
`;
}

let server, browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), makeLog());
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config(path.join(work, 'access.log')));
  // A stored administrator password: an installed server, whose viewers need no login.
  fs.writeFileSync(path.join(data, 'AdminPassword'), '0123456789abcdef0123456789abcdef');
  const built = spawnSync(program, ['-rfcf', 'site', '-cm', 'cd'], { cwd: work, env, encoding: 'utf8', timeout: 120000 });
  assert.equal(built.status, 0, built.stdout + built.stderr);

  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                 { cwd: work, env, detached: true, stdio: 'ignore' });
  await until(() => fs.existsSync(path.join(data, 'IPC', 'ServerHostname')), 30, 'the server to start');
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  page = await browser.newPage();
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
