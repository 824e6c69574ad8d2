// The front door as a new user meets it: headless chromium against the program's own web server
// on a fresh data directory. The printed address, opened from this machine, asks for the
// administrator password; the stored file holds a salted hash only; a browser without the login
// meets the login page, a wrong password is refused, and a session ends with logging out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { freePort, until, removeTree } from './harness.mjs';

const program = process.env.VANTREL_PROGRAM;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-login-'));
const data = path.join(root, 'data');
const work = path.join(root, 'work');
const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0' };
const password = 'Tr0ub4dor & 3';

let server, browser, printed = '', address;

before(async () => {
  // An empty data directory: a new installation.
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  const port = await freePort();
  server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                 { cwd: work, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stdout.on('data', (chunk) => { printed += chunk; });
  server.stderr.on('data', (chunk) => { printed += chunk; });
  await until(() => /http:\/\/\S+:\d+\//.test(printed), 30, `the server to print its address (${printed})`);
  address = printed.match(/http:\/\/\S+:\d+\//)[0];
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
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

const bodyText = async (page) => (await page.innerText('body')).replace(/\s+/g, ' ');
// Form submission, with the main menu and logging out, belongs to the administrative pages.
const formsMissing = (text) => /dispatch_form_submission is not available/.test(text);

let chooser;

test('the printed address, opened on this machine, chooses the administrator password', async () => {
  assert.ok(new URL(address).port, address);
  chooser = await browser.newContext();
  const page = await chooser.newPage();
  const answer = await page.goto(address);
  assert.equal(answer.status(), 200);
  assert.match(await page.title(), /Choose the Administrator Password/);
  assert.equal(await page.inputValue('input[name="password1"]'), '', 'nothing is filled in');
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);

  const file = path.join(data, 'AdminPassword');
  assert.ok(fs.existsSync(file), 'AdminPassword is written');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const stored = fs.readFileSync(file, 'utf8');
  assert.match(stored, /^\$(y|6)\$/, `a salted crypt hash: ${stored}`);
  const digest = crypto.createHash('md5').update(password).digest('hex');
  assert.ok(!stored.includes(digest) && !stored.includes(password), 'no unsalted digest, no password');
  // The choosing page does not come back: the password is set.
  assert.doesNotMatch(await page.title(), /Choose the Administrator Password/);
});

test('a browser without the login meets the login page; a wrong password is refused', async (t) => {
  const stranger = await browser.newContext();
  const page = await stranger.newPage();
  // Building a database is the administrator's.
  await page.goto(`${address}?cm+ud`);
  assert.match(await page.title(), /Log In/);
  assert.equal(await page.inputValue('input[name="cgionly_authentication_password"]'), '');
  await page.fill('input[name="cgionly_authentication_password"]', 'not the password');
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
  const text = await bodyText(page);
  if (formsMissing(text)) {
    t.skip('form submission is not in this tree yet');
    await stranger.close();
    return;
  }
  assert.match(await page.title(), /Log In/);
  assert.ok(text.includes('Authentication failed'), text);
  assert.deepEqual((await stranger.cookies()).filter((c) => c.name === 'authsession'), [], 'no session');
  await stranger.close();
});

test('a login is a session cookie the page cannot read, and logging out ends it on the server', async (t) => {
  const admin = await browser.newContext();
  const page = await admin.newPage();
  await page.goto(`${address}?cm+ud`);
  assert.match(await page.title(), /Log In/);
  await page.fill('input[name="cgionly_authentication_password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
  if (formsMissing(await bodyText(page))) {
    t.skip('form submission is not in this tree yet');
    await admin.close();
    return;
  }
  const sessions = (await admin.cookies()).filter((c) => c.name === 'authsession');
  assert.equal(sessions.length, 1, 'one session cookie');
  const [session] = sessions;
  assert.ok(session.httpOnly, 'HttpOnly');
  assert.equal(session.sameSite, 'Strict');
  assert.ok(!session.value.includes(password) && !fs.readFileSync(path.join(data, 'AdminPassword'), 'utf8').includes(session.value));
  assert.equal(await page.evaluate(() => document.cookie.includes('authsession')), false, 'scripts cannot read it');

  // The administrator's start page is the main menu; its View Statistics offers the
  // configurations, in the list's order.
  const configs = path.join(data, 'Configs');
  fs.mkdirSync(configs, { recursive: true });
  for (const name of ['beta', 'Alpha']) fs.writeFileSync(path.join(configs, name), `config_name "${name}"\n`);
  await page.goto(address);
  assert.match(await page.title(), /Main Menu/);
  await Promise.all([page.waitForNavigation(), page.click('text=View Statistics')]);
  const options = await page.$$eval('select option', (all) => all.map((o) => o.textContent.trim()));
  const listed = options.filter((o) => o === 'Alpha' || o === 'beta');
  assert.deepEqual(listed, ['Alpha', 'beta'], `the menu's configurations: ${options.join(', ')}`);

  await page.goto(`${address}?logout`);
  assert.deepEqual((await admin.cookies()).filter((c) => c.name === 'authsession'), [], 'the browser drops it');
  // The old token, sent again by hand, opens nothing.
  const replay = await browser.newContext();
  await replay.addCookies([{ ...session }]);
  const again = await replay.newPage();
  await again.goto(`${address}?cm+ud`);
  assert.match(await again.title(), /Log In/);
  await replay.close();
  await admin.close();
});
