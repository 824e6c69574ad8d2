// A new user's first configurations, made in the setup wizard alone: on a fresh data directory
// the administrator password is chosen, then Quick Start asks for the log, detects its format,
// offers what to count, saves the configuration under Configs/ and builds its database. The
// statistics then count what the log holds: visitors of a combined log, every line of a syslog
// and of an Apache error log, and which pages gave 404.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tearDown, testSite, until } from './harness.mjs';

const site = testSite('wizard');
const { root, data } = site;
const logs = path.join(root, 'logs');
const password = 'wizard & pass';

// ---- the logs ----

const hosts = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
const missing = ['/gone.html', '/old/page.html'];

// The report tests' combined log: host i makes 3 * (i + 1) requests over 2 to 4 March 2026,
// every third a picture; besides, two hosts ask for pages that are not there (404).
function combinedLog() {
  const lines = [];
  let n = 0;
  hosts.forEach((host, i) => {
    for (let k = 0; k < 3 * (i + 1); k++, n++) {
      const picture = n % 3 === 0;
      const page = picture ? `/img/p${n % 4}.gif` : `/page${n % 7}.html`;
      const size = 200 + ((n * 37) % 500);
      const day = String(2 + (n % 3)).padStart(2, '0');
      const hour = String(n % 24).padStart(2, '0');
      const minute = String(n % 60).padStart(2, '0');
      lines.push(`${host} - - [${day}/Mar/2026:${hour}:${minute}:00 +0000] "GET ${page} HTTP/1.1" 200 ${size} "-" "Agent/1"`);
    }
  });
  missing.forEach((page, i) => {
    lines.push(`${hosts[i]} - - [04/Mar/2026:23:0${i}:00 +0000] "GET ${page} HTTP/1.1" 404 120 "-" "Agent/1"`);
  });
  return lines.join('\n') + '\n';
}

// An OpenSSH server's messages in the system log.
const syslogLines = [
  'Jan  5 10:20:30 gw sshd[2345]: Accepted password for bob from 192.0.2.7 port 40022 ssh2',
  'Jan  5 10:20:30 gw sshd[2345]: pam_unix(sshd:session): session opened for user bob by (uid=0)',
  'Jan  5 10:21:02 gw sshd[2351]: Failed password for invalid user admin from 198.51.100.23 port 51234 ssh2',
  'Jan  5 10:21:05 gw sshd[2351]: Connection closed by 198.51.100.23 port 51234 [preauth]',
  'Jan  5 10:23:44 gw sshd[2360]: Accepted publickey for carol from 192.0.2.8 port 40100 ssh2: RSA SHA256:Zm9vYmFyYmF6cXV4',
  'Jan  5 10:25:10 gw sshd[2345]: Received disconnect from 192.0.2.7 port 40022:11: disconnected by user',
  'Jan  5 10:25:10 gw sshd[2345]: pam_unix(sshd:session): session closed for user bob',
];

// A general system log: many programs, each with its tag.
const systemLogLines = [
  'Dec 14 06:25:01 host CRON[4101]: (root) CMD (test -x /usr/sbin/anacron || run-parts --report /etc/cron.daily)',
  'Dec 14 06:25:03 host systemd[1]: Starting Daily apt upgrade and clean activities...',
  'Dec 14 06:25:04 host kernel: [12345.678901] usb 1-1: new high-speed USB device number 5 using xhci_hcd',
  'Dec 14 06:25:05 host NetworkManager[712]: <info>  [1765693505.1234] dhcp4 (eth0): state changed bound -> bound',
  'Dec 14 06:25:09 host systemd[1]: apt-daily-upgrade.service: Deactivated successfully.',
  'Dec 14 06:26:11 host rsyslogd: [origin software="rsyslogd"] rsyslogd was HUPed',
];

// An Apache error log: its lines fit two formats, so the user chooses.
const errorLines = [
  '[Mon Jan 08 10:00:00 2024] [error] [client 192.0.2.7] File does not exist: /var/www/favicon.ico',
  '[Mon Jan 08 10:02:00 2024] [error] [client 192.0.2.8] client denied by server configuration: /var/www/private',
  '[Mon Jan 08 10:05:00 2024] [error] [client 192.0.2.9] File does not exist: /var/www/robots.txt',
];

let browser, context, page, address;

before(async () => {
  fs.mkdirSync(logs, { recursive: true });
  fs.writeFileSync(path.join(logs, 'access.log'), combinedLog());
  fs.writeFileSync(path.join(logs, 'auth.log'), syslogLines.join('\n') + '\n');
  fs.writeFileSync(path.join(logs, 'error.log'), errorLines.join('\n') + '\n');
  fs.writeFileSync(path.join(logs, 'syslog'), systemLogLines.join('\n') + '\n');
  ({ browser, address } = await startServer(site));
  context = await browser.newContext();
  page = await context.newPage();
});

after(() => tearDown(site));

const bodyText = async () => (await page.innerText('body')).replace(/\s+/g, ' ');
// Follows the page's first link whose text matches.
async function follow(pattern) {
  const links = await page.$$('a');
  const texts = await Promise.all(links.map((a) => a.textContent().then((text) => text.trim())));
  const at = texts.findIndex((text) => pattern.test(text));
  assert.ok(at >= 0, `${pattern} among the links: ${texts.join(' | ')}`);
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), links[at].click()]);
}
// The formats the format page offers, and the one it has chosen.
const offeredFormats = () => page.$$eval('select[name="lff"] option', (all) => all.map((o) => o.textContent.trim()));
const chosenFormat = () => page.$eval('select[name="lff"]', (s) => s.selectedOptions[0]?.textContent.trim());
const submit = (selector) => Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click(selector)]);

// From the main menu through Quick Start to the structure page, for the log at that path.
async function quickStartTo(log) {
  await page.goto(address);
  assert.match(await page.title(), /Main Menu/);
  await submit('#menu_quickstart');
  assert.match(await page.title(), /Where Is Your Log/, await bodyText());
  assert.equal(await page.$('input[name="cgionly_back"]'), null, 'no Back on the first page');
  await page.fill('input[name="treevar_logsource_pathname_0"]', log);
  await submit('input[name="cgionly_next"] >> nth=0');
}

// The structure page's choices, then the name, Save, and the build; leaves the overview open.
async function countAndSave(name, { visitors, also = [] }) {
  assert.match(await page.title(), /What to Count/, await bodyText());
  if (visitors) await page.check('input[type="checkbox"][name="cv"]');
  for (const shortcut of also) await page.check(`input[type="checkbox"][name="${shortcut}"]`);
  await submit('input[name="cgionly_next"]');
  assert.match(await page.title(), /Name the Configuration/, await bodyText());
  await page.fill('input[name="cn"]', name);
  await submit('input[name="save"]');
  assert.ok(fs.existsSync(path.join(data, 'Configs', name)), `Configs/${name} is written`);
  // The build ends on the configuration's menu (after its progress page, when it takes a while),
  // from which View Statistics shows what it built.
  let title = '';
  await until(async () => /Configuration page for/.test(title = await page.title().catch(() => '')), 120,
              () => `the configuration's menu after the build, not "${title}"`);
  await page.waitForLoadState('load');
  assert.ok(title.includes(name), title);
  assert.ok(fs.existsSync(path.join(data, 'Databases', name)), `the database of ${name} is built`);
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click('text=View Statistics')]);
  assert.match(await page.title(), new RegExp(`Statistics: ${name}`), await bodyText());
  assert.doesNotMatch(await bodyText(), /^\s*Error\b/);
}

test('the administrator password is chosen on this machine, and Quick Start goes on from there', async () => {
  await page.goto(address);
  assert.match(await page.title(), /Choose the Administrator Password/);
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  // Quick Start on the same page chooses the password and goes straight on to the log.
  await submit('input[name="quickstart"]');
  assert.match(await page.title(), /Where Is Your Log/, await bodyText());
  assert.ok(fs.existsSync(path.join(data, 'AdminPassword')));
});

test('Quick Start with a combined log: detected, visitors counted, saved, built, viewed', async () => {
  await quickStartTo(path.join(logs, 'access.log'));
  // Exactly one format fits: the format page is skipped, and Back returns to the log page.
  assert.match(await page.title(), /What to Count/, await bodyText());
  assert.ok((await bodyText()).includes('Detected format: Apache/NCSA Combined Log Format (change)'), await bodyText());
  assert.notEqual(await page.$('input[name="cgionly_back"]'), null, 'Back from the second page');
  await countAndSave('site', { visitors: true });
  const text = await bodyText();
  assert.ok(text.includes(`Total visitors: ${hosts.length}`), text);
});

test('from the overview, the 404 response filters Top pages to the pages that gave it', async () => {
  await page.goto(`${address}?view+%22site%22`);
  await follow(/^server\sresponse$/i);
  await follow(/^404\b/);
  await follow(/^Top\spages$/i);
  const text = await bodyText();
  for (const gone of missing) assert.ok(text.includes(gone), `${gone} in: ${text}`);
  assert.ok(!text.includes('/page1.html'), `only the pages that gave 404: ${text}`);
});

// The names of a configuration's views, as its overview's menu lists them.
function viewNames(name) {
  const overview = site.runProgram('-rfcf', name, '-cm', 'vs');
  return [...overview.matchAll(/asv\+[0-9]+[^>]*>&nbsp;([^<]*)</g)].map((m) => m[1].replace(/&nbsp;/g, ' '));
}

test('the README command line gives the views the wizard gives for the same log and ticks', async () => {
  const log = path.join(logs, 'access.log');
  await quickStartTo(log);
  await countAndSave('ticked', { visitors: true, also: ['ch', 'cb'] });
  site.runProgram('-lff', 'Apache/NCSA Combined Log Format', '-lsu', log, '-ch', 't', '-cb', 't', '-cv', 't',
                  '-mlr', 't', '-wtcf', path.join(data, 'Configs', 'readme'));
  site.runProgram('-rfcf', 'readme', '-cm', 'cd');
  const names = viewNames('readme');
  assert.ok(names.includes('Broken links (404s)'), names.join(' | '));
  assert.deepEqual(names, viewNames('ticked'));
  const view = names.indexOf('Broken links (404s)');
  const overview = site.runProgram('-rfcf', 'readme', '-cm', 'vs');
  const number = [...overview.matchAll(/asv\+([0-9]+)[^>]*>&nbsp;([^<]*)</g)][view][1];
  const broken = site.runProgram('-rfcf', 'readme', '-cm', 'vs', '-asv', number);
  for (const gone of missing) assert.ok(broken.includes(`>${gone}<`), `${gone} among the broken links`);
  assert.ok(!broken.includes('>/page1.html<'), 'only the pages that gave 404');
});

test('rebuilding a database that exists asks first, and builds once confirmed', async () => {
  const database = path.join(data, 'Databases', 'site');
  const before = fs.statSync(database).mtimeMs;
  // The report page's rebuild button: a form, never a link.
  await page.goto(`${address}?view+%22site%22`);
  await submit('input[value="rebuild"]');
  assert.match(await page.title(), /Rebuild the Database/, await bodyText());
  assert.equal(fs.statSync(database).mtimeMs, before, 'asking erases nothing');
  await submit('input[name="cgionly_next"]');
  let title = '';
  await until(async () => /Configuration page for site/.test(title = await page.title().catch(() => '')), 120,
              () => `the build to end on the configuration's menu, not "${title}"`);
  await page.goto(`${address}?view+%22site%22`);
  assert.ok((await bodyText()).includes(`Total visitors: ${hosts.length}`), await bodyText());
});

test('a viewer of a configuration with a password gives it on the wizard page, and only the right one opens it', async () => {
  fs.appendFileSync(path.join(data, 'Configs', 'site'), 'config_view_statistics_password "viewer pass"\n');
  const viewer = await browser.newContext();
  const own = await viewer.newPage();
  const body = async () => (await own.innerText('body')).replace(/\s+/g, ' ');
  const send = () => Promise.all([own.waitForNavigation(), own.click('input[name="cgionly_next"]')]);
  await own.goto(`${address}?view+%22site%22`);
  assert.match(await own.title(), /Password Required/, `${await own.title()}: ${await body()}`);
  assert.doesNotMatch(await body(), /Total visitors/);
  await own.fill('input[name="entered_config_password"]', 'not it');
  await send();
  assert.match(await own.title(), /Password Required/, `${await own.title()}: ${await body()}`);
  assert.match(await body(), /Authentication failed/);
  await own.fill('input[name="entered_config_password"]', 'viewer pass');
  await send();
  assert.ok((await body()).includes(`Total visitors: ${hosts.length}`), await body());
  await viewer.close();
});

test('a syslog of sshd: the format is detected and every line is counted', async () => {
  await quickStartTo(path.join(logs, 'auth.log'));
  assert.match(await bodyText(), /Detected format: Network Syslog Log Format \(network daemons\) \(change\)/);
  await countAndSave('auth', { visitors: false });
  const text = await bodyText();
  assert.match(text, new RegExp(`Total [a-z ]+: ${syslogLines.length}\\b`), text);
});

test('an Apache error log: the format page offers what fits, and every line is counted', async () => {
  await quickStartTo(path.join(logs, 'error.log'));
  assert.match(await page.title(), /Log Format/, await bodyText());
  const offered = await offeredFormats();
  assert.ok(offered.includes('Apache Error Log Format (with client)'), offered.join(', '));
  // Before any choice the list marks the format that read most of the log's first lines.
  assert.equal(await page.$eval('select[name="lff"] option[selected]', (o) => o.textContent.trim()),
               'Apache Error Log Format (with client)');
  // The list submits on a change: the page comes again with the choice kept.
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[name="lff"]', { label: 'Apache Error Log Format (with client)' })]);
  assert.match(await page.title(), /Log Format/, await bodyText());
  assert.equal(await chosenFormat(), 'Apache Error Log Format (with client)');
  await submit('input[name="cgionly_next"]');
  await countAndSave('errors', { visitors: false });
  const text = await bodyText();
  assert.match(text, new RegExp(`Total [a-z ]+: ${errorLines.length}\\b`), text);
});

test('a general system log is detected, named, and can be changed to another format', async () => {
  await quickStartTo(path.join(logs, 'syslog'));
  assert.match(await page.title(), /What to Count/, await bodyText());
  assert.ok((await bodyText()).includes('Detected format: Network Syslog Log Format (network daemons) (change)'),
            await bodyText());
  // "change" offers every format with the detected one chosen; Next goes on with it.
  await submit('button[name="cgionly_changeformat"]');
  assert.match(await page.title(), /Log Format/, await bodyText());
  const offered = await offeredFormats();
  assert.ok(offered.length > 100, `every format: ${offered.length}`);
  assert.equal(await chosenFormat(), 'Network Syslog Log Format (network daemons)');
  await submit('input[name="cgionly_next"]');
  await countAndSave('system', { visitors: false });
  const text = await bodyText();
  assert.match(text, new RegExp(`Total [a-z ]+: ${systemLogLines.length}\\b`), text);
});
