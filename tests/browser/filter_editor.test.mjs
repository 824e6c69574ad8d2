// The report filter editor as a viewer meets it in a browser: headless chromium against the
// program's own web server, in a data directory of its own. From a report page's filters box to
// the field list, into one field's item tree, a host ticked and applied: the report shows that
// host alone. A field of 501 items warns before "Expand All"; one of 500 does not.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { freePort, until, removeTree, combinedLogFields } from './harness.mjs';

const program = process.env.VANTREL_PROGRAM;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-browser-filters-'));
const data = path.join(root, 'data');
const work = path.join(root, 'work');
const ipc = path.join(data, 'IPC');
const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0' };

const hosts = ['alpha', 'bravo', 'charlie', 'delta', 'echo'];

// Host i makes 2 * (i + 1) page views on 2 March 2026.
function smallLog() {
  const lines = [];
  let n = 0;
  hosts.forEach((host, i) => {
    for (let k = 0; k < 2 * (i + 1); k++, n++) {
      const time = `10:${String(n % 60).padStart(2, '0')}:00`;
      lines.push(`${host} - - [02/Mar/2026:${time} +0000] "GET /page${n % 4}.html HTTP/1.1" 200 ${300 + n} "-" "Agent/1"`);
    }
  });
  return lines.join('\n') + '\n';
}

// One page view from each of `count` hosts: a hostname field of that many items and its root.
function wideLog(count) {
  const lines = [];
  for (let n = 0; n < count; n++) {
    lines.push(`h${n} - - [02/Mar/2026:11:00:00 +0000] "GET /index.html HTTP/1.1" 200 100 "-" "Agent/1"`);
  }
  return lines.join('\n') + '\n';
}

function config(name, source) {
  return `config_name "${name}"
entry_name "hit"
log_source_url "${source}"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
count_hits true
count_page_views true
count_bandwidth true
count_visitors true
statistics_server_directory "${data}/WebServerRoot/"
${combinedLogFields}
database_field_info
  standard
  "hostname" 0 0 false collapsed
  "date/time" 0 0 false collapsed
  "page" 0 0 false collapsed
  "visitor id" 0 0 false collapsed
  field_end
cross_reference_groups
  hostname xref_group_end
  date/time page xref_group_end
  date/time visitor id xref_group_end
xref_groups_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
view_info standard
  "Overview" inherit collapsed
    "Overview" "overview" "inherit" t t entries (defaults) 10 20 0 collapsed subview_end
  "Hosts" inherit collapsed
    "Hosts" "field:hostname" "inherit" t t entries (defaults) 10 20 0 collapsed subview_end
view_end
`;
}

function runProgram(...args) {
  const r = spawnSync(program, args, { cwd: work, env, encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

let server, browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  const logs = { site: smallLog(), wide500: wideLog(499), wide501: wideLog(500) };
  for (const [name, text] of Object.entries(logs)) {
    fs.writeFileSync(path.join(work, `${name}.log`), text);
    fs.writeFileSync(path.join(data, 'Configs', name), config(name, path.join(work, `${name}.log`)));
    runProgram('-rfcf', name, '-cm', 'cd');
  }
  // A stored administrator password: an installed server, whose viewers need no login.
  fs.writeFileSync(path.join(data, 'AdminPassword'), '0123456789abcdef0123456789abcdef');

  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                 { cwd: work, env, detached: true, stdio: 'ignore' });
  await until(() => fs.existsSync(path.join(ipc, 'ServerHostname')), 30, 'the server to start');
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

const bodyText = async () => (await page.innerText('body')).replace(/\s+/g, ' ');

// The host names that the page's table links to.
async function listedHosts() {
  return page.$$eval('a', (links, names) => links.map((a) => a.textContent.trim()).filter((t) => names.includes(t)), hosts);
}

// From the report page of the configuration's Hosts view to the item tree of its hostname field.
async function openHostnameTree(name) {
  await page.goto(`${base}/?view+%22${name}%22`);
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Hosts")')]);
  await Promise.all([page.waitForNavigation(), page.click('a[href^="JavaScript:editFilters"]')]);
  assert.equal(await page.title(), 'Edit Filters');
  // The hostname is field 0; its row's "edit" link opens its page.
  const edit = page.locator('a[href="JavaScript:editFilters(-1, -1, 0);"]');
  assert.equal(await edit.innerText(), 'edit');
  await Promise.all([page.waitForNavigation(), edit.click()]);
  assert.equal(await page.title(), 'Edit filters for the hostname field');
}

test('a host ticked in the item tree narrows the report to it', async () => {
  await openHostnameTree('site');
  assert.deepEqual((await listedHosts()).sort(), [], 'the tree is no report');
  const text = await bodyText();
  for (const host of hosts) assert.ok(text.includes(host), `${host} is in the tree`);
  const charlie = page.locator('tr:has(> td > input[type="checkbox"])', { hasText: 'charlie' });
  await charlie.locator('input[type="checkbox"]').check();
  await Promise.all([page.waitForNavigation(), page.click('input[name="applylimit"]')]);
  assert.equal(await page.title(), 'Edit Filters');
  assert.ok((await bodyText()).includes('charlie'), 'the field list shows the new filter');

  await Promise.all([page.waitForNavigation(), page.click('input[name="applylimits"]')]);
  assert.deepEqual(await listedHosts(), ['charlie'], 'the Hosts table holds charlie alone');
  const report = await bodyText();
  assert.ok(report.includes('charlie'), report);
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Overview")')]);
  assert.ok((await bodyText()).includes('Total hits: 6 '), 'charlie made six page views');
});

test('the Expand All warning appears at 501 items, not 500', async () => {
  await openHostnameTree('wide500');
  assert.equal(await page.locator('input[name="expandalllimits"]').count(), 1);
  assert.ok(!(await bodyText()).includes('items; showing them all'), 'no warning at 500 items');

  await openHostnameTree('wide501');
  const text = await bodyText();
  assert.ok(text.includes('This field has 501 items'), text.slice(0, 2000));
});
