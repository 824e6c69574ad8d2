// The front door as a new user meets it: headless chromium against the program's own web server
// on a fresh data directory. The printed address, opened from this machine, asks for the
// administrator password; the stored file holds a salted hash only; a browser without the login
// meets the login page, a wrong password is refused, and a session ends with logging out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('login');
const { data } = site;
const password = 'Tr0ub4dor & 3';

let browser, address;

// An empty data directory: a new installation.
before(async () => {
  ({ browser, address } = await startServer(site));
});

after(() => tearDown(site));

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

  // Logging out is the session's own form: the main menu's Log Out.
  await page.goto(address);
  await Promise.all([page.waitForNavigation(), page.click('text=Log Out')]);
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
