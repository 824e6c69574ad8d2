// The tree editor as the administrator uses it: headless chromium against the program's own web
// server on a fresh data directory. A duplicated log filter lands before its original and the
// page jumps to the copy; a cross-reference group added with the editor's form lets the next
// build answer a drill from the hosts view into the pages view; a view edited in the view editor
// is what its report page shows.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { acceptAsHit, configuration, startServer, submitFields, tearDown, testSite, view } from './harness.mjs';

const site = testSite('tree');
const { data, work, runProgram } = site;
const password = 'tree-Pass 1';
const configFile = path.join(data, 'Configs', 'site');

// alpha asks for the a-pages, bravo for the b-page.
const log = [
  ['alpha', '/a1.html'], ['alpha', '/a2.html'], ['alpha', '/a1.html'], ['bravo', '/b1.html'], ['bravo', '/b1.html'],
].map(([host, page], i) => `${host} - - [17/May/2026:10:0${i}:00 +0000] "GET ${page} HTTP/1.1" 200 10 "-" "A/1"`)
  .join('\n') + '\n';

// Three filters told apart by the value they compare; hostname and page share no group.
const config = (logPath) => configuration({
  name: 'site', source: logPath,
  settings: { count_hits: true, statistics_server_directory: `${data}/WebServerRoot/`, prompt_before_erasing_database: false },
  logFields: ['hostname', 'date/time', 'page'],
  crossReferences: [['hostname'], ['date/time', 'page']],
  filters: ['F0', 'F1', 'F2'].map(acceptAsHit),
  views: [view('Overview', 'overview'), view('Hosts', 'field:hostname'), view('Pages', 'field:page')],
});

const bodyText = async (p) => (await p.innerText('body')).replace(/\s+/g, ' ');
const notBuilt = (text) => /is not available in this version/.test(text);
// The compared values of the log filters as the configuration file holds them, in order.
const filterOrder = () => [...fs.readFileSync(configFile, 'utf8').matchAll(/matches_using_wildcards value (F\d)/g)]
  .map((m) => m[1]);

let browser, context, page, address;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  fs.writeFileSync(path.join(work, 'access.log'), log);
  fs.writeFileSync(configFile, config(path.join(work, 'access.log')));
  ({ browser, address } = await startServer(site));
  context = await browser.newContext();
  page = await context.newPage();
  await page.goto(address);
  assert.match(await page.title(), /Choose the Administrator Password/);
  await page.fill('input[name="password1"]', password);
  await page.fill('input[name="password2"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="finish"]')]);
});

after(() => tearDown(site));

// The session's form token, from the main menu's form.
async function formToken() {
  await page.goto(address);
  assert.match(await page.title(), /Main Menu/);
  return page.inputValue('input[name="csrf_token"]');
}

// Submits the fields from the page as its own form would, and waits for the answer.
const submit = (fields) => submitFields(page, address, fields);

test('duplicating log filter 2 of three puts the copy at 2 and the page jumps to it', async () => {
  const token = await formToken();
  await submit({ csrf_token: token, rfcf: 'site', cgionly_configmenuoption: 'editoptions',
                 cgionly_newcategory: 'filter', 'duplicate this log filter (2).x': '3',
                 'duplicate this log filter (2).y': '4' });
  assert.deepEqual(filterOrder(), ['F0', 'F1', 'F2', 'F2'], 'F0, F1, the copy, F2');
  const saved = fs.readFileSync(configFile, 'utf8');
  assert.match(saved, /value F2 accept_as_hit[^\n]*collapsed *\n[^\n]*value F2 accept_as_hit[^\n]*expanded *\n/,
               'the copy stays closed, the original opens');
  assert.doesNotMatch(saved, /^(interview|interview_page) "?editoptions/m, 'the page words are not saved');

  // The options page with the filters' editor comes from the configuration pages.
  assert.ok(!notBuilt(await bodyText(page)), 'the options page with the filters\' editor is written');
  const anchored = await page.$eval('a[name="target"]', (a) => {
    const row = a.closest('tr');
    return row ? [...row.querySelectorAll('input[type="image"]')].map((i) => i.name) : [];
  });
  assert.ok(anchored.includes('delete this log filter (2)'), anchored.join(', '));
});

test('a cross-reference group added with the editor lets the next build drill from hosts into pages', async () => {
  runProgram('-rfcf', 'site', '-cm', 'cd');
  const drillTargets = async () => {
    await page.goto(`${address}?view+%22site%22`);
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Hosts")')]);
    await Promise.all([page.waitForNavigation(),
                       page.selectOption('select[name^="cgionly_viewelement"]', { label: 'show filter checkboxes and menu' })]);
    return page.$$eval('select[onchange*="cgionly_doChecksOptionNum"] option', (all) => all.map((o) => o.value));
  };
  assert.ok(!(await drillTargets()).includes('limit_to_checked_and_switch_to_view_2'),
            'without a group of hostname and page the pages view cannot show a host\'s pages');

  // The database fields' editor form: the ticked pairs (hostname 0, date/time 1, page 2) and
  // its "expand every" button, which saves the configuration.
  const token = await formToken();
  await submit({ csrf_token: token, rfcf: 'site', xref0x0: 't', xref1x2: 't', xref0x2: 't',
                 'expand every database field.x': '1', 'expand every database field.y': '1' });
  const saved = fs.readFileSync(configFile, 'utf8');
  assert.match(saved, /database_field_info[\s\S]*"hostname"[^\n]*expanded/, saved);
  assert.match(saved, /cross_reference_groups[\s\S]*hostname[^\n]*page[^\n]*xref_group_end|cross_reference_groups[\s\S]*page[^\n]*hostname[^\n]*xref_group_end/, saved);

  runProgram('-rfcf', 'site', '-cm', 'cd');
  assert.ok((await drillTargets()).includes('limit_to_checked_and_switch_to_view_2'), 'the pages view is offered');
  const boxes = await page.$$('input[name^="cgionly_checkedlimititem_"]');
  const labels = await page.$$eval('input[name^="cgionly_checkedlimititem_"]',
                                   (inputs) => inputs.map((i) => i.closest('tr').innerText));
  const alpha = labels.findIndex((l) => l.includes('alpha'));
  assert.ok(alpha >= 0, labels.join(' | '));
  await boxes[alpha].check();
  await Promise.all([page.waitForNavigation(),
                     page.selectOption('select[onchange*="cgionly_doChecksOptionNum"]', 'limit_to_checked_and_switch_to_view_2')]);
  const text = await bodyText(page);
  assert.ok(text.includes('/a1.html') && text.includes('/a2.html'), text);
  assert.ok(!text.includes('/b1.html'), `only alpha's pages: ${text}`);
});

test('a view renamed and cut to one row in the view editor shows so on its report page', async () => {
  runProgram('-rfcf', 'site', '-cm', 'cd');
  const token = await formToken();
  await submit({ csrf_token: token, rfcf: 'site', cgionly_configmenuoption: 'editoptions',
                 cgionly_newcategory: 'statsviews', 'expand this view (2).x': '3', 'expand this view (2).y': '4' });
  await Promise.all([page.waitForNavigation(), page.click('input[name="expand this subview (2,0)"]')]);
  await page.fill('input[name="treevar_view_name_2"]', 'Top pages');
  await page.fill('input[name="treevar_view_maxTableRows_2,0"]', '1');
  await Promise.all([page.waitForNavigation(), page.evaluate(() => {
    document.optionsForm.cgionly_newcategory.value = 'statsviews';
    document.optionsForm.submit();
  })]);
  assert.ok(!notBuilt(await bodyText(page)), await bodyText(page));
  assert.match(fs.readFileSync(configFile, 'utf8'), /"Top pages"/, 'the edited view is saved with the configuration');

  await page.goto(`${address}?view+%22site%22`);
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Top pages")')]);
  const rows = await page.$$eval('a', (all) => all.map((a) => a.textContent.trim()).filter((s) => /^\/[ab]\d\.html$/.test(s)));
  assert.deepEqual(rows, ['/a1.html'], 'one row, the most hit page');
});
