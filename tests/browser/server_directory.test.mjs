// The program as CGI under another web server, on a fresh install: headless chromium against a
// small CGI host made here, which runs the program once for every request. The first request
// is led to the page that asks where that server serves the statistics from; what the page
// submits is checked, the directory made and stored in the preferences, and the page that checks
// the statistics server leads on to choosing the administrator password. A form of another site
// sets nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { launchBrowser, program, submitFields, tearDown, testSite } from './harness.mjs';

const site = testSite('server-directory');
const { root, data, work } = site;
const served = path.join(root, 'www', 'stats');

let host, browser, base;

// One CGI run: the request's environment and body in, the head and page out.
function runCgi(request, body) {
  const url = new URL(request.url, 'http://localhost');
  const env = {
    PATH: '/usr/bin:/bin', ASAN_OPTIONS: 'detect_leaks=0', VORIVIREZIREVAVDIR: data,
    GATEWAY_INTERFACE: 'CGI/1.1', SERVER_PROTOCOL: 'HTTP/1.1', SERVER_SOFTWARE: 'test-host',
    REQUEST_METHOD: request.method, SCRIPT_NAME: '/cgi-bin/vantrel6', QUERY_STRING: url.search.slice(1),
    REMOTE_ADDR: '127.0.0.1', HTTP_HOST: request.headers.host ?? '', SERVER_NAME: '127.0.0.1',
    HTTP_USER_AGENT: request.headers['user-agent'] ?? '',
  };
  if (request.headers.cookie) env.HTTP_COOKIE = request.headers.cookie;
  if (request.headers.origin) env.HTTP_ORIGIN = request.headers.origin;
  if (request.headers['sec-fetch-site']) env.HTTP_SEC_FETCH_SITE = request.headers['sec-fetch-site'];
  if (body.length) {
    env.CONTENT_LENGTH = String(body.length);
    env.CONTENT_TYPE = request.headers['content-type'] ?? '';
  }
  return new Promise((resolve) => {
    const child = spawn(program, [], { cwd: work, env, stdio: ['pipe', 'pipe', 'ignore'] });
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.on('close', () => resolve(Buffer.concat(out)));
    // A run may answer without reading a body it does not need and be gone before it is written.
    child.stdin.on('error', () => {});
    child.stdin.end(body);
  });
}

before(async () => {
  fs.mkdirSync(path.dirname(served), { recursive: true });
  host = http.createServer((request, response) => {
    const parts = [];
    request.on('data', (chunk) => parts.push(chunk));
    request.on('end', async () => {
      const output = await runCgi(request, Buffer.concat(parts));
      const split = output.indexOf('\r\n\r\n') >= 0 ? output.indexOf('\r\n\r\n') : output.indexOf('\n\n');
      const gap = output.indexOf('\r\n\r\n') >= 0 ? 4 : 2;
      const head = split >= 0 ? output.subarray(0, split).toString() : '';
      let status = 200;
      for (const line of head.split(/\r?\n/)) {
        const colon = line.indexOf(':');
        if (colon <= 0) continue;
        const name = line.slice(0, colon).trim();
        const value = line.slice(colon + 1).trim();
        if (/^status$/i.test(name)) status = parseInt(value, 10);
        else response.appendHeader(name, value);
      }
      response.statusCode = status;
      response.end(split >= 0 ? output.subarray(split + gap) : output);
    });
  });
  await new Promise((resolve) => host.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${host.address().port}/cgi-bin/vantrel6`;
  browser = await launchBrowser(site);
});

after(async () => {
  if (host) host.close();
  await tearDown(site);
});

const bodyText = async (page) => (await page.innerText('body')).replace(/\s+/g, ' ');

test('a form of another site sets no server directory', async () => {
  const page = await browser.newPage();
  await page.setContent('<html><body>elsewhere</body></html>');
  const form = new URLSearchParams({ i: 'chooseserverdir', ip: 'sd', ssd: served, ssu: '/stats/' }).toString();
  // As a page of another site posts it through this browser: no token, another origin.
  const answer = await fetch(base, {
    method: 'POST', body: form,
    headers: { 'content-type': 'application/x-www-form-urlencoded', origin: 'http://attacker.example' },
  });
  await answer.text();
  assert.ok(!fs.existsSync(served), 'the directory is not made');
  assert.ok(!fs.existsSync(path.join(data, 'DefaultConfig')) ||
            !fs.readFileSync(path.join(data, 'DefaultConfig'), 'utf8').includes(served));
  await page.close();
});

test('the server directory entered on a fresh install is made and stored, and the setup goes on', async () => {
  const page = await browser.newPage();
  await page.goto(base);
  assert.doesNotMatch(await page.title(), /Choose the Administrator Password/, 'the server directory comes first');

  // The wizard's page where it is built; else the same fields as its form sends them.
  if (await page.$('input[name="ssd"]')) {
    // The proposals name the product's directory, not a text left unexpanded.
    assert.equal(await page.inputValue('input[name="ssd"]'), '/var/www/html/vantrel/');
    assert.match(await page.inputValue('input[name="ssu"]'), /^http:\/\/[^/]+\/vantrel\/$/);
    await page.fill('input[name="ssd"]', served);
    await page.fill('input[name="ssu"]', '/stats/');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"][name="cgionly_next"]')]);
  } else {
    await submitFields(page, base, { i: 'chooseserverdir', ip: 'sd', ssd: served, ssu: '/stats/' });
  }
  assert.ok(fs.statSync(served).isDirectory(), await bodyText(page));
  const preferences = fs.readFileSync(path.join(data, 'DefaultConfig'), 'utf8');
  assert.ok(preferences.includes(`${served}/`), preferences);
  assert.ok(preferences.includes('/stats/'), preferences);

  // The page that checks the pictures, and its Finish, lead to choosing the password: there is
  // none to log in with yet.
  assert.match(await page.title(), /Check the Statistics Server/, await bodyText(page));
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"][value="Finish"]')]);
  assert.match(await page.title(), /Choose the Administrator Password/, await bodyText(page));
  assert.ok(await page.$('input[name="password1"]'), await bodyText(page));

  await page.goto(base);
  assert.match(await page.title(), /Choose the Administrator Password/, await bodyText(page));
  await page.close();
});
