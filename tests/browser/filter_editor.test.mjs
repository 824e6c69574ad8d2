// The report filter editor as a viewer meets it in a browser: headless chromium against the
// program's own web server, in a data directory of its own. From a report page's filters box to
// the field list, into one field's item tree, a host ticked and applied: the report shows that
// host alone. A field of 501 items warns before "Expand All"; one of 500 does not.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { hostsReportConfiguration, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('filter-editor');
const { data, work, runProgram } = site;

const hosts = ['alpha', 'bravo', 'charlie', 'delta', 'echo'];

// Host i makes 2 * (i + 1) page views on 2 March 2026.
function smallLog() {
  const lines = [];
  let n = 0;
  hosts.forEach((host, i) => {
    for (let k = 0; k < 2 * (i + 1); k++, n++) {
      const time = `10:${String(n % 60).padStart(2, '0')}:00`;
      lines.push(`${host} - - [02/Mar/2026:${time} +0000] "GET /page${n % 4}.html HTTP/1.1" 200 ${300 + n} "-" "Agent/1"`);
    }
  });
  return lines.join('\n') + '\n';
}

// One page view from each of `count` hosts: a hostname field of that many items and its root.
function wideLog(count) {
  const lines = [];
  for (let n = 0; n < count; n++) {
    lines.push(`h${n} - - [02/Mar/2026:11:00:00 +0000] "GET /index.html HTTP/1.1" 200 100 "-" "Agent/1"`);
  }
  return lines.join('\n') + '\n';
}

let browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  const logs = { site: smallLog(), wide500: wideLog(499), wide501: wideLog(500) };
  for (const [name, text] of Object.entries(logs)) {
    fs.writeFileSync(path.join(work, `${name}.log`), text);
    fs.writeFileSync(path.join(data, 'Configs', name), hostsReportConfiguration(site, { name, source: path.join(work, `${name}.log`) }));
    runProgram('-rfcf', name, '-cm', 'cd');
  }
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

const bodyText = async () => (await page.innerText('body')).replace(/\s+/g, ' ');

// The host names that the page's table links to.
async function listedHosts() {
  return page.$$eval('a', (links, names) => links.map((a) => a.textContent.trim()).filter((t) => names.includes(t)), hosts);
}

// From the report page of the configuration's Hosts view to the item tree of its hostname field.
async function openHostnameTree(name) {
  await page.goto(`${base}/?view+%22${name}%22`);
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Hosts")')]);
  await Promise.all([page.waitForNavigation(), page.click('a[href^="JavaScript:editFilters"]')]);
  assert.equal(await page.title(), 'Edit Filters');
  // The hostname is field 0; its row's "edit" link opens its page.
  const edit = page.locator('a[href="JavaScript:editFilters(-1, -1, 0);"]');
  assert.equal(await edit.innerText(), 'edit');
  await Promise.all([page.waitForNavigation(), edit.click()]);
  assert.equal(await page.title(), 'Edit filters for the hostname field');
}

test('a host ticked in the item tree narrows the report to it', async () => {
  await openHostnameTree('site');
  assert.deepEqual((await listedHosts()).sort(), [], 'the tree is no report');
  const text = await bodyText();
  for (const host of hosts) assert.ok(text.includes(host), `${host} is in the tree`);
  const charlie = page.locator('tr:has(> td > input[type="checkbox"])', { hasText: 'charlie' });
  await charlie.locator('input[type="checkbox"]').check();
  await Promise.all([page.waitForNavigation(), page.click('input[name="applylimit"]')]);
  assert.equal(await page.title(), 'Edit Filters');
  assert.ok((await bodyText()).includes('charlie'), 'the field list shows the new filter');

  await Promise.all([page.waitForNavigation(), page.click('input[name="applylimits"]')]);
  assert.deepEqual(await listedHosts(), ['charlie'], 'the Hosts table holds charlie alone');
  const report = await bodyText();
  assert.ok(report.includes('charlie'), report);
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Overview")')]);
  assert.ok((await bodyText()).includes('Total hits: 6 '), 'charlie made six page views');
});

test('the Expand All warning appears at 501 items, not 500', async () => {
  await openHostnameTree('wide500');
  assert.equal(await page.locator('input[name="expandalllimits"]').count(), 1);
  assert.ok(!(await bodyText()).includes('items; showing them all'), 'no warning at 500 items');

  await openHostnameTree('wide501');
  const text = await bodyText();
  assert.ok(text.includes('This field has 501 items'), text.slice(0, 2000));
});
