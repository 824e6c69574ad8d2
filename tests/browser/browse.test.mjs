// The path browser as the administrator uses it from a field's Browse button: headless chromium
// against the program's own web server on a fresh data directory. The administrator walks into a
// directory, makes one and picks a file; a viewer meets the login page; a path outside the
// browser's roots is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, configuration, openConfigurationMenu, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('browse');
const { root, data } = site;
const logs = path.join(root, 'logs');
const password = 'browse-admin';

let browser, base;

before(async () => {
  fs.mkdirSync(path.join(logs, "it's 2026"), { recursive: true });
  fs.writeFileSync(path.join(logs, "it's 2026", 'access.log'), 'x'.repeat(1234));
  // An installed server: the old digest form of the password is read and upgraded at the login.
  fs.writeFileSync(path.join(data, 'AdminPassword'), crypto.createHash('md5').update(password).digest('hex'));
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(data, 'Configs', 'site'),
                   configuration({ name: 'site', source: path.join(logs, 'first.log'), settings: { count_hits: true } }));
  const started = await startServer(site);
  browser = started.browser;
  base = `${started.base}/`;
});

after(() => tearDown(site));

// What a Browse button beside a path field sends: its name is "browsefor_" and the field.
async function pressBrowse(page, field) {
  await Promise.all([page.waitForNavigation(), page.evaluate((name) => {
    const form = document.createElement('form');
    form.method = 'POST';
    form.action = '/';
    const token = document.querySelector('input[name="csrf_token"]');
    if (token) form.appendChild(token.cloneNode());
    const button = document.createElement('input');
    button.type = 'submit';
    button.name = name;
    button.value = 'Browse';
    form.appendChild(button);
    document.body.appendChild(form);
    button.click();
  }, `browsefor_${field}`)]);
}

async function administrator() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${base}?cm+ud`);
  assert.match(await page.title(), /Log In/);
  await page.fill('input[name="cgionly_authentication_password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
  await page.goto(base);
  return { context, page };
}

const shownDirectory = (page) => page.inputValue('input[name="cgionly_browse_for_pathname"]');
// The browsing state a page keeps names it by an id: the data directory's path is never in it.
const stateId = /^\d+-[0-9a-f]{32}\.[^/]+$/;

test('the administrator browses into a directory, makes one and picks a file', async () => {
  const { context, page } = await administrator();
  await pressBrowse(page, 'ghtd');
  assert.match(await page.title(), /Browsing for "Generate HTML to Directory"/);
  const top = await bodyText(page);
  assert.ok(top.includes(`Data directory (${data})`), top);
  assert.ok(top.includes('File system (/)'), top);
  assert.match(await page.inputValue('form[name="browseForm"] input[name="rfcf"]'), stateId);

  // Into the data directory's parent by typing it, then down by the directory's link.
  await page.fill('input[name="cgionly_gotodirname"]', logs);
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_goto"]')]);
  assert.equal(decodeURIComponent(await shownDirectory(page)), `${logs}/`);
  await Promise.all([page.waitForNavigation(), page.click("a:text-is(\"it's 2026\")")]);
  const inside = await bodyText(page);
  assert.equal(decodeURIComponent(await shownDirectory(page)), `${logs}/it's 2026/`);
  assert.ok(inside.includes('access.log') && inside.includes('1,234'), inside);

  await page.fill('input[name="cgionly_createdirname"]', 'made here');
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_createdir"]')]);
  assert.ok(fs.statSync(path.join(logs, "it's 2026", 'made here')).isDirectory(), await bodyText(page));
  assert.ok((await bodyText(page)).includes('made here'));

  // The arrow beside the file sends its path back as the choice.
  const row = page.locator('tr', { hasText: 'access.log' }).last();
  const [request] = await Promise.all([page.waitForRequest((r) => r.method() === 'POST'),
                                       row.locator('a[href*="fileSelected"]').click()]);
  const sent = new URLSearchParams(request.postData());
  assert.equal(decodeURIComponent(sent.get('cgionly_browse_fileselected')), path.join(logs, "it's 2026", 'access.log'));
  assert.equal(sent.get('cgionly_browse_for_command'), 'ghtd');
  await context.close();
});

test('a path outside the browser\'s roots is refused', async () => {
  const { context, page } = await administrator();
  await pressBrowse(page, 'ghtd');
  for (const typed of [`${logs}/../../..${logs}`, `${root}/no/such/directory`]) {
    await page.fill('input[name="cgionly_gotodirname"]', typed);
    await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_goto"]')]);
    const text = await bodyText(page);
    assert.ok(text.includes('cannot be shown'), text);
    assert.equal(await shownDirectory(page), '__top__', typed);
  }
  await context.close();
});

test('a viewer meets the login page, not the browser', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base);
  await pressBrowse(page, 'ghtd');
  assert.match(await page.title(), /Log In/);
  assert.equal(await page.$('form[name="browseForm"]'), null);
  assert.ok(!(await bodyText(page)).includes(logs));
  await context.close();
});

test('a file chosen with Browse on the Log Source tab is in the field and saved in the configuration', async () => {
  const { context, page } = await administrator();
  await openConfigurationMenu(page, base, 'site');
  await Promise.all([page.waitForNavigation(), page.click('text=Configuration Options...')]);
  await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Browse' }).first().click()]);
  assert.match(await page.title(), /Browsing for "Log Source"/, await bodyText(page));
  await page.fill('input[name="cgionly_gotodirname"]', path.join(logs, "it's 2026"));
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_goto"]')]);
  const row = page.locator('tr', { hasText: 'access.log' }).last();
  await Promise.all([page.waitForNavigation(), row.locator('a[href*="fileSelected"]').click()]);

  const chosen = path.join(logs, "it's 2026", 'access.log');
  assert.match(await page.title(), /Configuration options for site/, await bodyText(page));
  assert.equal(await page.inputValue('input[name="treevar_logsource_pathname_0"]'), chosen);
  assert.ok(await page.$('input[name="cgionly_configpage"]'), 'the way back to the menu');
  const saved = fs.readFileSync(path.join(data, 'Configs', 'site'), 'utf8');
  assert.ok(saved.includes(chosen), saved);
  await context.close();
});

test('a file chosen with Browse in Quick Start is in the log source field', async () => {
  const { context, page } = await administrator();
  await Promise.all([page.waitForNavigation(), page.click('#menu_quickstart')]);
  assert.match(await page.title(), /Where Is Your Log/, await bodyText(page));
  assert.match(await page.inputValue('form[name="mainform"] input[name="rfcf"]'), stateId);
  await Promise.all([page.waitForNavigation(), page.click('input[name="browsefor_lsu0"]')]);
  assert.match(await page.title(), /Browsing for/, await bodyText(page));
  assert.match(await page.inputValue('form[name="browseForm"] input[name="rfcf"]'), stateId);
  await page.fill('input[name="cgionly_gotodirname"]', path.join(logs, "it's 2026"));
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_goto"]')]);
  const row = page.locator('tr', { hasText: 'access.log' }).last();
  await Promise.all([page.waitForNavigation(), row.locator('a[href*="fileSelected"]').click()]);

  assert.match(await page.title(), /Where Is Your Log/, await bodyText(page));
  assert.equal(await page.inputValue('input[name="treevar_logsource_pathname_0"]'),
               path.join(logs, "it's 2026", 'access.log'));
  assert.ok(await page.$('input[name="cgionly_next"]'), 'the way on to the next page');
  await context.close();
});
