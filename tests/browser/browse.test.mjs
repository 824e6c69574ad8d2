// The path browser as the administrator uses it from a field's Browse button: headless chromium
// against the program's own web server on a fresh data directory. The administrator walks into a
// directory, makes one and picks a file; a viewer meets the login page; a path outside the
// browser's roots is refused.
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
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-browse-')));
const data = path.join(root, 'data');
const work = path.join(root, 'work');
const logs = path.join(root, 'logs');
const env = { PATH: '/usr/bin:/bin', VORIVIREZIREVAVDIR: data, ASAN_OPTIONS: 'detect_leaks=0' };
const password = 'browse-admin';

let server, browser, base;

before(async () => {
  fs.mkdirSync(path.join(logs, "it's 2026"), { recursive: true });
  fs.writeFileSync(path.join(logs, "it's 2026", 'access.log'), 'x'.repeat(1234));
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  // An installed server: the old digest form of the password is read and upgraded at the login.
  fs.writeFileSync(path.join(data, 'AdminPassword'), crypto.createHash('md5').update(password).digest('hex'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  server = spawn(program, ['-ws', 't', '-sh', '127.0.0.1', '-wsp', String(port)],
                 { cwd: work, env, detached: true, stdio: 'ignore' });
  await until(() => fs.existsSync(path.join(data, 'IPC', 'ServerHostname')), 30, 'the server to start');
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    try {
      process.kill(-server.pid, 'SIGKILL');
    } catch {}
  }
  // A request's child runs on its own for a moment; without its data directory it would make one
  // beside the program.
  await new Promise((r) => setTimeout(r, 1500));
  await removeTree(root);
});

const bodyText = async (page) => (await page.innerText('body')).replace(/\s+/g, ' ');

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

test('the administrator browses into a directory, makes one and picks a file', async () => {
  const { context, page } = await administrator();
  await pressBrowse(page, 'ghtd');
  assert.match(await page.title(), /Browsing for "Generate HTML to Directory"/);
  const top = await bodyText(page);
  assert.ok(top.includes(`Data directory (${data})`), top);
  assert.ok(top.includes('File system (/)'), top);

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
