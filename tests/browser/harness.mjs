// What every browser test file needs besides its own log and pages: a directory of its own, the
// program's web server on a free loopback port with headless chromium, the cleanup after them,
// configuration text made from parts, and waiting for a condition with a clear failure when it
// never holds.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const program = process.env.VANTREL_PROGRAM;

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// `what` names the condition; a function is asked at the failure, for what is known by then.
export async function until(condition, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`gave up waiting: ${typeof what === 'function' ? what() : what}`);
}

// The processes (request children of the server, which lead sessions of their own) whose data
// directory lies inside dir.
function processesUsing(dir) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environment = fs.readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (environment.some((v) => v.startsWith(`VORIVIREZIREVAVDIR=${dir}`))) found.push(Number(name));
    } catch {}
  }
  return found;
}

// Removes a test's directory once the server's request children are gone: a child that outlived
// its data directory would make a new one beside the program, which later runs would find.
// The test's verdict never rests on it.
export async function removeTree(dir) {
  for (const pid of processesUsing(dir)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await until(() => processesUsing(dir).length === 0, 10, 'the request children to end').catch(() => {});
  for (let attempt = 0; attempt < 60; ++attempt) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 250));
    }
  }
  console.warn(`left behind: ${dir}`);
}

// The log fields of an Apache combined log, as configuration text.
export const combinedLogFields = `log_field_info
  standard
  "hostname" "host" 1 0 "." false false false collapsed
  "ident" "flat" 2 0 "" false false false collapsed
  "authuser" "flat" 3 0 "" false false false collapsed
  "date/time" "date/time" 4 0 "" false false false collapsed
  "method" "flat" 5 1 "" false false false collapsed
  "page" "page" 5 2 "/?" true true true collapsed
  "protocol" "flat" 5 3 "" false false false collapsed
  "server_response" "response" 6 0 "" false false false collapsed
  "bytes" "size" 7 0 "" false false false collapsed
  "referrer" "url" 8 0 "/" true true true collapsed
  "agent" "agent" 9 0 "" false false true collapsed
  field_end`;

// A slow action answers first with its progress page, whose refresh brings the page asked for
// once the action is done: the page a user lands on is the one after it. Goes to `url` and waits
// for that page.
export async function landOn(page, url) {
  try {
    await page.goto(url);
  } catch (e) {
    // The progress page's refresh began the next navigation before the first one had loaded.
    if (!/ERR_ABORTED|interrupted by another navigation/.test(e.message)) throw e;
  }
  await pastProgress(page);
}

// Waits until the page shown is not a progress page (it has a Cancel button of a task).
export async function pastProgress(page) {
  await until(async () => {
    try {
      await page.waitForLoadState('load');
      return (await page.$('input[name^="cancel_id_"]')) === null;
    } catch {
      return false;  // the page was replaced while it was asked about
    }
  }, 300, () => `the page after the progress page of ${page.url()}`);
}

// ---- a test file's directory, server and browser ----

// A test file's own directory below the system's temporary one: data/ is the program's data
// directory (empty: a new installation), work/ its working directory. `environment` adds to the
// environment the program runs in. startServer and launchBrowser note on it what they started,
// so that tearDown ends it even when a `before` hook failed half-way.
export function testSite(name, environment = {}) {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), `vantrel-${name}-`)));
  const data = path.join(root, 'data');
  const work = path.join(root, 'work');
  fs.mkdirSync(data);
  fs.mkdirSync(work);
  const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0', ...environment };
  // The program on the command line; a failure fails the test with what it printed.
  const runProgram = (...args) => {
    const r = spawnSync(program, args, { cwd: work, env, encoding: 'utf8', timeout: 120000 });
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stdout}${r.stderr}`);
    return r.stdout;
  };
  return { root, data, work, ipc: path.join(data, 'IPC'), env, runProgram, server: null, browser: null, output: '' };
}

export async function launchBrowser(site) {
  site.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  return site.browser;
}

const printedAddress = /http:\/\/\S+:\d+\//;

// The program's web server in its own process group (its request children lead sessions of their
// own; removeTree ends them), up once it has printed its address and written its host name, and
// chromium. `installed` stores an administrator password first: an installed server, whose
// viewers need no login. Answers the browser, the printed address ("http://host:port/") and the
// loopback base ("http://127.0.0.1:port"); what the server prints collects in site.output.
export async function startServer(site, { installed = false } = {}) {
  if (installed) fs.writeFileSync(path.join(site.data, 'AdminPassword'), '0123456789abcdef0123456789abcdef');
  const port = await freePort();
  const server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                       { cwd: site.work, env: site.env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  site.server = server;
  server.stdout.on('data', (chunk) => { site.output += chunk; });
  server.stderr.on('data', (chunk) => { site.output += chunk; });
  await until(() => {
    if (server.exitCode !== null || server.signalCode !== null) assert.fail(`the server ended: ${site.output}`);
    return printedAddress.test(site.output) && fs.existsSync(path.join(site.ipc, 'ServerHostname'));
  }, 30, () => `the server to start (${site.output})`);
  const browser = await launchBrowser(site);
  return { browser, address: site.output.match(printedAddress)[0], base: `http://127.0.0.1:${port}` };
}

// Closes the browser, ends the server's process group and removes the directory with whatever
// the server's children left running in it.
export async function tearDown(site) {
  if (site.browser) await site.browser.close().catch((e) => console.warn(`closing the browser: ${e.message}`));
  if (site.server) {
    try {
      process.kill(-site.server.pid, 'SIGKILL');
    } catch {}
  }
  await removeTree(site.root);
}

// Posts the fields from the page to `action` as a form of hidden fields would, and waits for
// the answer: what a page's own form sends, without its buttons and scripts.
export async function submitFields(page, action, fields) {
  await Promise.all([page.waitForNavigation(), page.evaluate(({ action, fields }) => {
    const form = document.createElement('form');
    form.method = 'POST';
    form.action = action;
    for (const [name, value] of Object.entries(fields)) {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = value;
      form.appendChild(input);
    }
    document.body.appendChild(form);
    form.submit();
  }, { action, fields })]);
}

// ---- configuration text ----

// The named fields of combinedLogFields, in its order; a name it lacks is a mistake in the test.
function logFieldsNamed(names) {
  const fieldOf = (line) => /^\s*"([^"]+)"/.exec(line)?.[1];
  const lines = combinedLogFields.split('\n');
  const unknown = names.filter((name) => !lines.some((line) => fieldOf(line) === name));
  assert.deepEqual(unknown, [], 'log fields the combined log does not have');
  return lines.filter((line) => fieldOf(line) === undefined || names.includes(fieldOf(line))).join('\n');
}

// A configuration's setting line: flags bare, everything else quoted.
const settingLine = (key, value) => (typeof value === 'boolean' ? `${key} ${value}` : `${key} "${value}"`);

// A view of one table. `rows` and `offlineRows` are the rows shown live and in static pages,
// `offlineDepth` the levels of a tree in static pages.
export function view(name, type, { table = name, sort = 'entries', elements = '(defaults)', rows = 10, offlineRows = 20,
                                   offlineDepth = 0 } = {}) {
  return `  "${name}" inherit collapsed\n` +
    `    "${table}" "${type}" "inherit" t t ${sort} ${elements} ${rows} ${offlineRows} ${offlineDepth} collapsed subview_end\n`;
}

// The configuration's view_info block, of view() texts.
export const viewInfo = (views) => `view_info standard\n${views.join('')}view_end\n`;

export const countEverything = { count_hits: true, count_page_views: true, count_bandwidth: true, count_visitors: true };

// The log filter that makes the host the visitor id.
export const hostAsVisitorId = 'do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""';

// The log filter that counts the pages the wildcard pattern matches as hits only, not page views.
export const acceptAsHit = (pattern) =>
  `if_a_then_b_else_c page "" matches_using_wildcards value ${pattern} accept_as_hit "" "" "" "" goto_next_filter "" "" "" "" collapsed`;

// A configuration of a combined log (bracketed dates) as an administrator writes it by hand.
// `entry` is the name of what a line counts as (none: the program's own); `settings` become
// setting lines in their order; `logFields` names the log fields kept of the combined log's
// (all by default); `crossReferences` lists groups of database fields; `filters` and `views`
// are lines of log_filters and view() texts; `extra` ends the text.
export function configuration({ name, source, entry = 'hit', settings = {}, logFields = null,
                                databaseFields = ['hostname', 'date/time', 'page'], crossReferences = [],
                                filters = [], views = [], extra = '' }) {
  const lines = [`config_name "${name}"`];
  if (entry) lines.push(`entry_name "${entry}"`);
  lines.push(`log_source_url "${source}"`,
             'treat_brackets_as_quotes true',
             'common_log_format true',
             'log_date_format "dd/mmm/yyyy:hh:mm:ss"',
             'log_time_format "dd/mmm/yyyy:hh:mm:ss"');
  for (const [key, value] of Object.entries(settings)) lines.push(settingLine(key, value));
  lines.push(logFields ? logFieldsNamed(logFields) : combinedLogFields);
  lines.push('database_field_info', '  standard', ...databaseFields.map((f) => `  "${f}" 0 0 false collapsed`), '  field_end');
  if (crossReferences.length) {
    lines.push('cross_reference_groups', ...crossReferences.map((group) => `  ${group.join(' ')} xref_group_end`),
               'xref_groups_end');
  }
  if (filters.length) lines.push('log_filters', '  standard', ...filters.map((f) => `  ${f}`), '  filter_end');
  const text = lines.join('\n') + '\n';
  return text + (views.length ? viewInfo(views) : '') + extra;
}

// The configuration most report tests share: everything counted, the host as visitor id, cross
// references for hosts and for the pages and visitors of a time, an Overview and a Hosts view.
// `settings` and `filters` add to its own; statistics are served from data/WebServerRoot/.
export function hostsReportConfiguration(site, { name, source, settings = {}, filters = [], extra = '' }) {
  return configuration({
    name, source, extra,
    settings: { ...countEverything, statistics_server_directory: `${site.data}/WebServerRoot/`, ...settings },
    databaseFields: ['hostname', 'date/time', 'page', 'visitor id'],
    crossReferences: [['hostname'], ['date/time', 'page'], ['date/time', 'visitor id']],
    filters: [hostAsVisitorId, ...filters],
    views: [view('Overview', 'overview'), view('Hosts', 'field:hostname')],
  });
}

// A new installation's first visit: the administrator password is chosen, which logs in.
export async function choosePasswordOnFirstVisit(page, address, password) {
  await page.goto(address);
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
}

// The page's text with its white space run together.
export const bodyText = async (page) => (await page.innerText('body')).replace(/\s+/g, ' ');

// The main menu's Open Configuration, then the menu of the configuration `name`.
export async function openConfigurationMenu(page, address, name) {
  await page.goto(address);
  await Promise.all([page.waitForNavigation(), page.click('text=Open Configuration')]);
  await page.selectOption('select[name="rfcf"]', name);
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"][name="cgionly_openconfig"]')]);
  assert.match(await page.title(), new RegExp(`Configuration page for ${name}`), await bodyText(page));
}
