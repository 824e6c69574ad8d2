// The setup wizard's log page with more than one log source, and the change of the administrator
// password in the preferences flow: headless chromium against the program's own web server on a
// fresh data directory. Quick Start takes a pattern and a second file, Show Matches lists what they
// match, and the build counts the lines of every file; the new password replaces the old one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tearDown, testSite, until } from './harness.mjs';

const site = testSite('wizard-sources');
const { root, data } = site;
const logs = path.join(root, 'logs');
const firstPassword = 'first & pass';
const secondPassword = 'second <pass>';

// Combined-log lines of one host, each a distinct page, on 2 March 2026.
function combinedLines(host, count, offset) {
  const lines = [];
  for (let k = 0; k < count; k++) {
    const minute = String((offset + k) % 60).padStart(2, '0');
    lines.push(`${host} - - [02/Mar/2026:10:${minute}:00 +0000] "GET /p${offset + k}.html HTTP/1.1" 200 ${100 + k} "-" "Agent/1"`);
  }
  return lines.join('\n') + '\n';
}

// Two files that a pattern takes, one file named on its own, and one the pattern leaves out.
const files = {
  'rotated/access-1.log': combinedLines('alpha', 4, 0),
  'rotated/access-2.log': combinedLines('bravo', 6, 10),
  'other/site-b.log': combinedLines('charlie', 5, 20),
  'rotated/notes.txt': 'not a log\n',
};
const countedLines = 4 + 6 + 5;

let browser, context, page, address;

before(async () => {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(logs, name)), { recursive: true });
    fs.writeFileSync(path.join(logs, name), text);
  }
  ({ browser, address } = await startServer(site));
  context = await browser.newContext();
  page = await context.newPage();
});

after(() => tearDown(site));

const bodyText = async () => (await page.innerText('body')).replace(/\s+/g, ' ');
const submit = (selector) => Promise.all([page.waitForNavigation({ timeout: 120000 }), page.click(selector)]);
const pathField = (n) => `input[name="treevar_logsource_pathname_${n}"]`;

test('several log sources: Show Matches lists their files, and the build counts every line', async () => {
  await page.goto(address);
  assert.match(await page.title(), /Choose the Administrator Password/);
  await page.fill('input[name="password1"]', firstPassword);
  await page.fill('input[name="password2"]', firstPassword);
  await submit('input[name="quickstart"]');
  assert.match(await page.title(), /Where Is Your Log/, await bodyText());

  // One source to begin with; the button makes it two, and the page stays.
  await page.fill(pathField(0), path.join(logs, 'rotated', 'access-*.log'));
  await submit('input[value="Use Multiple Log Sources"]');
  assert.match(await page.title(), /Where Is Your Log/, await bodyText());
  assert.equal(await page.$('input[value="Use Multiple Log Sources"]'), null, 'two sources already');
  assert.equal(await page.inputValue(pathField(1)), path.join(logs, 'rotated', 'access-*.log'));
  await page.fill(pathField(1), path.join(logs, 'other', 'site-b.log'));

  await submit('input[name="showmatches"]');
  assert.match(await page.title(), /Where Is Your Log/, await bodyText());
  const listed = await bodyText();
  for (const name of ['rotated/access-1.log', 'rotated/access-2.log', 'other/site-b.log'])
    assert.ok(listed.includes(path.join(logs, name)), `${name} in: ${listed}`);
  assert.ok(!listed.includes('notes.txt'), `only what the sources match: ${listed}`);

  // Detection reads the sources; the combined format is the one that fits.
  await submit('input[name="cgionly_next"] >> nth=0');
  assert.match(await page.title(), /What to Count/, await bodyText());
  await page.check('input[type="checkbox"][name="ch"]');
  await submit('input[name="cgionly_next"]');
  assert.match(await page.title(), /Name the Configuration/, await bodyText());
  await page.fill('input[name="cn"]', 'several');
  await submit('input[name="save"]');
  // The build's progress page moves on to the configuration's menu when the build has ended.
  let title = '';
  await until(async () => /Configuration page for several/.test(title = await page.title().catch(() => '')), 120,
              () => `the build to end on the configuration's menu, not "${title}"`);
  const saved = fs.readFileSync(path.join(data, 'Configs', 'several'), 'utf8');
  assert.ok(saved.includes('site-b.log') && saved.includes('access-*.log'), saved);
  await page.goto(`${address}?view+%22several%22`);
  const text = await bodyText();
  assert.match(text, new RegExp(`Total (hits|events): ${countedLines}\\b`), text);
  assert.deepEqual(fs.readdirSync(path.join(data, 'Configs')), ['several'], 'no other configuration is written');
});

test('the preferences flow changes the administrator password: the old one fails afterwards', async () => {
  await page.goto(`${address}?i+preferences+ip+start`);
  assert.match(await page.title(), /Change the Administrator Password/, await bodyText());
  // A wrong current password keeps the page.
  await page.fill('input[name="password"]', 'not it');
  await submit('input[name="cgionly_next"]');
  assert.match(await page.title(), /Change the Administrator Password/, await bodyText());
  assert.match(await bodyText(), /Authentication failed/);
  await page.fill('input[name="password"]', firstPassword);
  await submit('input[name="cgionly_next"]');
  assert.equal(await page.$('input[name="password1"]') !== null, true, await bodyText());
  await page.fill('input[name="password1"]', secondPassword);
  await page.fill('input[name="password2"]', secondPassword);
  await submit('input[name="finish"]');
  assert.match(await page.title(), /Main Menu/, await bodyText());
  assert.ok(!fs.readFileSync(path.join(data, 'AdminPassword'), 'utf8').includes('second'), 'stored hashed');

  await submit('text=Log Out');
  const login = async (password) => {
    await page.goto(`${address}?mainmenu`);
    await page.fill('input[name="cgionly_authentication_password"]', password);
    await submit('input[name="finish"]');
    return page.title();
  };
  assert.doesNotMatch(await login(firstPassword), /Main Menu/, 'the old password no longer logs in');
  assert.match(await bodyText(), /Authentication failed/);
  assert.match(await login(secondPassword), /Main Menu/, await bodyText());
});
