// Every form of the administrative interface, as the administrator's browser gets it, carries the
// login session's token; sent with it, it is accepted, and sent with a wrong one, without one or
// from a page of another site it changes no file and starts no task. Actions in a URL only view.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { bodyText, hostsReportConfiguration, startServer, tearDown, testSite, until } from './harness.mjs';

const site = testSite('admin-forms');
const { data, work, runProgram } = site;
const password = 'forms-Pass 7';
const refusal = 'This form was not accepted';

let browser, base, context, page;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  const log = path.join(work, 'access.log');
  const lines = [];
  for (let n = 0; n < 30; n++) {
    lines.push(`host${n % 4} - - [17/May/2026:${String(n % 24).padStart(2, '0')}:00:00 +0000] "GET /p${n % 3}.html HTTP/1.1" 200 ${n} "-" "A/1"`);
  }
  fs.writeFileSync(log, lines.join('\n') + '\n');
  // A mail server is set, so that error pages offer the bug report form; nothing listens there.
  fs.writeFileSync(path.join(data, 'Configs', 'site'), hostsReportConfiguration(site, {
    name: 'site', source: log, settings: { smtp_server_hostname: '127.0.0.1:1', prompt_before_erasing_database: false },
  }));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  // The bug report pages name no configuration: the preferences give them the mail server.
  fs.appendFileSync(path.join(data, 'DefaultConfig'), 'smtp_server_hostname "127.0.0.1:1"\n');
  // An installation of an older version: the password's MD5 digest, which still logs in.
  fs.writeFileSync(path.join(data, 'AdminPassword'), crypto.createHash('md5').update(password).digest('hex'));
  ({ browser, base } = await startServer(site));
  context = await browser.newContext();
  page = await context.newPage();
  await page.goto(`${base}/?cm+ud`);
  assert.match(await page.title(), /Log In/);
  await page.fill('input[name="cgionly_authentication_password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
});

after(() => tearDown(site));

// What a change would touch: every file of the configurations, the preferences, the schedule,
// the password; and the actions begun that change something (TaskLog's BEGIN_TASK lines).
function snapshot() {
  const files = {};
  for (const dir of ['Configs']) {
    for (const name of fs.readdirSync(path.join(data, dir))) files[`${dir}/${name}`] = fs.readFileSync(path.join(data, dir, name), 'utf8');
  }
  for (const name of ['DefaultConfig', 'schedule', 'AdminPassword']) {
    const file = path.join(data, name);
    files[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
  }
  const taskLog = path.join(data, 'TaskLog');
  const changing = /\tBEGIN_TASK\t(create_database|update_database|expire_database|convert_61_database|generate_html_files|send_view_by_email)\t/;
  files.begun = (fs.existsSync(taskLog) ? fs.readFileSync(taskLog, 'utf8') : '').split('\n').filter((l) => changing.test(l)).length;
  return files;
}

// The forms of a page: where they go and what they send (without their buttons).
const formsOf = (p) => p.$$eval('form', (forms) => forms.map((form) => ({
  action: form.action,
  method: form.method,
  fields: [...new FormData(form).entries()].filter(([, v]) => typeof v === 'string'),
})));

// The administrator's pages that hold forms, each reached as the administrator reaches it.
const pages = [
  ['the main menu', '/'],
  ['the configuration menu', '/?open+%22site%22'],
  ['the option pages', '/?rfcf+%22site%22+i+editoptions+ip+editoptions'],
  ['the preferences', '/?i+preferences+ip+preferences'],
  ['the default configuration', '/?i+defaultconfig+ip+defaultconfig'],
  ['the scheduler', '/?i+scheduling+ip+scheduling'],
  ['the database information', '/?rfcf+%22site%22+i+databaseinfo+ip+databaseinfo'],
  ['a report page', '/?view+%22site%22'],
  ['the configuration list to view', '/?i+user'],
  // An action in a URL is refused: the error page offers the bug report form.
  ['an error page', '/?rfcf+%22site%22+cm+ud'],
];

let collected = [];

// What a page's forms and links name in their "rfcf": a configuration, or a browsing state by its id.
async function namedConfigurations(p) {
  const fields = await p.$$eval('input[name="rfcf"]', (inputs) => inputs.map((input) => input.value));
  const words = [...(await p.content()).matchAll(/rfcf\+%22(.*?)%22/g)].map((m) => unescape(m[1]));
  return [...fields, ...words];
}

test('every form of the administrative pages carries the session token', async () => {
  let token = null;
  const states = [];
  for (const [name, url] of pages) {
    await page.goto(`${base}${url}`);
    for (const named of await namedConfigurations(page)) {
      assert.ok(!named.includes('/') && !named.includes(data), `${name} names no path: ${named}`);
      if (/^\d+-[0-9a-f]{32}\./.test(named)) states.push(named);
    }
    const forms = await formsOf(page);
    assert.ok(forms.length > 0, `${name} has a form: ${await bodyText(page)}`);
    for (const form of forms) {
      const sent = form.fields.filter(([field]) => field === 'csrf_token').map(([, v]) => v);
      assert.equal(sent.length, 1, `${name}: a form to ${form.action} carries one token`);
      token ??= sent[0];
      assert.equal(sent[0], token, `${name}: the session's token`);
      assert.equal(form.method, 'post', `${name}: forms are posted`);
      collected.push({ name, ...form });
    }
  }
  assert.ok(states.length > 0, 'the report page keeps its state under an id');
  // The bug report form, behind the error page's button.
  await page.goto(`${base}/?rfcf+%22site%22+cm+ud`);
  assert.ok((await bodyText(page)).includes(refusal), await bodyText(page));
  await Promise.all([page.waitForNavigation(), page.click('input[name="cgionly_reportbug"]')]);
  const bugForms = (await formsOf(page)).filter((f) => f.fields.some(([field]) => field === 'cgionly_bugreporttext'));
  assert.equal(bugForms.length, 1, await bodyText(page));
  assert.ok(bugForms[0].fields.some(([field, v]) => field === 'csrf_token' && v === token), 'the bug report form has the token');
  collected.push({ name: 'the bug report form', ...bugForms[0], fields: [...bugForms[0].fields, ['cgionly_sendbugreport', 'Send']] });
});

const post = (form, fields, headers = {}) => context.request.post(form.action, { form: Object.fromEntries(fields), headers, maxRedirects: 0 });
const withToken = (fields, token) => [...fields.filter(([field]) => field !== 'csrf_token'), ...(token === null ? [] : [['csrf_token', token]])];

test('a form sent with a wrong token, none, or from another site changes nothing', async () => {
  assert.ok(collected.length > 0);
  // The forms' own changes, made now: the configuration written, the database rebuilt, the server stopped.
  const changes = [['write', 'Save'], ['savechanges', 'Save'], ['cm', 'cd'], ['generatehtml', '1'], ['kill', '1'],
                   ['lsu', '/etc/shadow'], ['cgionly_configmenuoption', 'updatedb']];
  for (const form of collected) {
    const fields = [...form.fields.filter(([field]) => !changes.some(([c]) => c === field)), ...changes];
    const own = fields.find(([field]) => field === 'csrf_token')?.[1];
    const tries = [['a wrong token', withToken(fields, crypto.randomBytes(32).toString('base64url').slice(0, 43)), {}],
                   ['no token', withToken(fields, null), {}],
                   ['a page of another port', fields, { Origin: 'http://127.0.0.1:1' }],
                   ['another site', fields, { 'Sec-Fetch-Site': 'cross-site' }]];
    if (own === undefined) tries.splice(2);
    for (const [how, sent, headers] of tries) {
      const before = snapshot();
      const answer = await post(form, sent, headers);
      const body = await answer.text();
      assert.ok(!body.includes('has been terminated'), `${form.name}, ${how}: the server stops for no one`);
      assert.deepEqual(snapshot(), before, `${form.name}, ${how}: ${body.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').slice(0, 400)}`);
    }
  }
});

test('a form sent with its token is accepted', async () => {
  for (const form of collected) {
    const answer = await post(form, form.fields);
    const body = await answer.text();
    assert.ok(!body.includes(refusal) && !body.includes('Attempt to change a protected option'),
              `${form.name} to ${form.action}: ${body.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').slice(0, 400)}`);
  }
});

test('actions in a URL start no task, even from the logged-in browser', async () => {
  const begun = snapshot().begun;
  for (const words of ['rfcf+%22site%22+cm+ud', 'rfcf+%22site%22+cm+ed+edd+2026-05-18', 'rfcf+%22site%22+cm+c61d',
                       'rfcf+%22site%22+cm+ghf+ghtd+%22' + encodeURIComponent(work) + '%22']) {
    await page.goto(`${base}/?${words}`);
    const text = await bodyText(page);
    assert.ok(text.includes(refusal) || text.includes('Attempt to change a protected option'), `${words}: ${text}`);
  }
  assert.equal(snapshot().begun, begun, 'TaskLog shows no task begun');
  assert.deepEqual(fs.readdirSync(work).filter((f) => f.endsWith('.html')), [], 'no page written where the link said');
});

test('the report page updates its database through its own form', async () => {
  const begun = snapshot().begun;
  await page.goto(`${base}/?view+%22site%22`);
  await Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click('input[value="update"]')]);
  await until(async () => !/Progress/.test(await page.title().catch(() => 'Progress')), 120, 'the update to end');
  await page.waitForLoadState('load');
  const text = await bodyText(page);
  assert.ok(text.includes('Total hits'), `back on the report page: ${text}`);
  assert.ok(await page.$('input[value="update"]'), 'which offers its buttons again');
  assert.ok(snapshot().begun > begun, 'the update ran (TaskLog)');
});
