// Report pictures as a user meets them in a browser: headless chromium against the program's own
// web server on a free loopback port, in a data directory of its own, on databases built from
// combined logs made here with the program's own combined format. The date graph with its map and
// a click on its first bar, live and in the static pages; a table's pie with its legend; the
// equation's not-enough-data text and a log of months and years.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { landOn, pastProgress, startServer, tearDown, testSite, view, viewInfo } from './harness.mjs';

const site = testSite('pictures');
const { root, data, work, runProgram } = site;

// ---- the logs ----

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function combinedLine(host, day, month, year, hour, page, size) {
  const when = `${String(day).padStart(2, '0')}/${months[month]}/${year}:${String(hour).padStart(2, '0')}:17:00 +0000`;
  return `${host} - - [${when}] "GET ${page} HTTP/1.1" 200 ${size} "http://www.example.com/" ` +
    `"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"`;
}

// Twelve days of March 2026, more traffic each day, over 30 pages of falling popularity.
const siteDays = 12;
function siteLog() {
  const lines = [];
  for (let day = 1; day <= siteDays; day++) {
    for (let p = 0; p < 30; p++) {
      for (let k = 0; k < 31 - p + day; k++)
        lines.push(combinedLine(`10.1.${day}.${k % 20}`, day, 2, 2026, k % 24, `/page${p}.html`, 500 + 37 * k));
    }
  }
  return lines.join('\n') + '\n';
}

// Three days of data.
function shortLog() {
  const lines = [];
  for (let day = 1; day <= 3; day++)
    for (let k = 0; k < 5; k++) lines.push(combinedLine(`10.2.0.${k}`, day, 3, 2026, k, '/a.html', 300));
  return lines.join('\n') + '\n';
}

// One day in each month from January 2024 (a leap year) to June 2025.
function monthlyLog() {
  const lines = [];
  for (let n = 0; n < 18; n++) {
    const year = 2024 + Math.floor(n / 12);
    lines.push(combinedLine('10.3.0.1', 15, n % 12, year, 12, '/m.html', 1000 + n));
  }
  return lines.join('\n') + '\n';
}

// ---- the program ----

// A configuration made from the program's combined format and the log, with the views given.
function makeConfig(name, log, views) {
  const logPath = path.join(work, `${name}.log`);
  fs.writeFileSync(logPath, log);
  const file = path.join(data, 'Configs', name);
  runProgram('-rfcf', path.join(data, 'LogFormats', 'ApacheCombined'), '-lsu', logPath, '-ch', 't', '-cb', 't',
             '-wtcf', file);
  fs.appendFileSync(file, `\nconfig_name "${name}"\nstatistics_server_directory "${data}/WebServerRoot/"\n` +
                          viewInfo(views));
  runProgram('-rfcf', name, '-cm', 'cd');
}

// A view of one table: as many rows in static pages as live, the tree that deep in them.
const table = (name, type, elements, rows, depth) =>
  view(name, type, { elements, rows, offlineRows: rows, offlineDepth: depth });

let browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  // The program writes its format library the first time it lists the formats.
  runProgram('-ho', 'docs-logformats');
  makeConfig('site', siteLog(),
             [table('Graphs', 'date_graph', '(defaults)', 10, 1), table('Pages', 'field:page', 'OnlyBottomLevelItems,HitsColumn,HitsPieChart', 25, 0)]);
  makeConfig('short', shortLog(), [table('Graphs', 'date_graph', '(defaults)', 10, 0)]);
  makeConfig('monthly', monthlyLog(),
             [table('Graphs', 'date_graph', 'HitsBarGraph,HitsCumulativeGraph,BytesBarGraph,95thPercentileInfo', 10, 0)]);
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

// The date graph picture of the page: its tag's size and the size it loaded at, its map's areas.
async function dateGraph() {
  return page.evaluate(() => {
    const image = document.querySelector('img[usemap="#linegraph-1.map"]');
    const map = document.querySelector('map[name="linegraph-1.map"]');
    if (!image || !map) return null;
    return {
      stated: [Number(image.getAttribute('width')), Number(image.getAttribute('height'))],
      loaded: [image.naturalWidth, image.naturalHeight],
      complete: image.complete,
      areas: [...map.querySelectorAll('area')].map((a) => ({ coords: a.getAttribute('coords').split(',').map(Number),
                                                             href: a.getAttribute('href') })),
    };
  });
}

// Clicks the picture where the first area's bar is, as a user would.
async function clickFirstBar(graph) {
  const box = await page.locator('img[usemap="#linegraph-1.map"]').boundingBox();
  const [, , , , rx, ry, , , lx, ly] = graph.areas[0].coords;  // corners (R, T) and (L, B) of the bar
  await Promise.all([page.waitForNavigation(), page.mouse.click(box.x + (rx + lx) / 2, box.y + (ry + ly) / 2)]);
  await pastProgress(page);
}

test('the graphs view shows the date graph, and its first bar opens that day', async () => {
  const answer = await page.goto(`${base}/?rfcf+site+cm+vs+asv+0`);
  assert.equal(answer.status(), 200);
  const graph = await dateGraph();
  assert.ok(graph, 'a date graph with its map');
  assert.ok(graph.complete, 'the picture loaded');
  assert.deepEqual(graph.loaded, graph.stated, 'the picture has the size its tag gives');
  // Hits, page views and bytes bar graphs: one area per day with data in each.
  assert.equal(graph.areas.length % siteDays, 0, `${graph.areas.length} areas`);
  assert.ok(graph.areas.length >= siteDays);
  assert.ok((await page.content()).includes('<map name="linegraph-1.map">'));
  await clickFirstBar(graph);
  const text = (await page.innerText('body')).replace(/\s+/g, ' ');
  assert.ok(text.includes('01/Mar/2026'), `the first day's page: ${text.slice(0, 600)}`);
  assert.ok(!text.includes('02/Mar/2026'), 'that day alone');
});

test("a field table's pie and its legend", async () => {
  await landOn(page, `${base}/?rfcf+site+cm+vs+asv+1`);
  const pies = await page.$$eval('img[usemap^="#"]', (images) => images
    .filter((i) => /pie/.test(i.getAttribute('usemap')))
    .map((i) => ({ width: i.getAttribute('width'), height: i.getAttribute('height'), loaded: [i.naturalWidth, i.naturalHeight],
                   map: i.getAttribute('usemap').slice(1) })));
  assert.ok(pies.length >= 1, 'a pie');
  for (const pie of pies) {
    assert.deepEqual([pie.width, pie.height], ['150', '90']);
    assert.deepEqual(pie.loaded, [150, 90]);
  }
  // 30 pages, a limit of 19 slices: 19 coloured slices with an area each, then the white remainder.
  const hits = pies.find((p) => p.map.startsWith('hpie')) || pies[0];
  const areas = await page.$$eval(`map[name="${hits.map}"] area`, (a) => a.length);
  assert.equal(areas, 19);
  const legend = await page.$$eval('td[align="center"][bgcolor]', (cells) => cells
    .filter((c) => c.innerHTML === '&nbsp;&nbsp;&nbsp;&nbsp;').map((c) => c.getAttribute('bgcolor')));
  assert.equal(legend.length, 25, 'one legend cell per row shown');
  assert.equal(legend[0], '#5555d6', 'slice colour 1 lit from the front');
  assert.equal(new Set(legend.slice(0, 19)).size, 19, 'nineteen colours');
  assert.ok(legend.slice(19).every((c) => c === '#d6d6d6'), `the remainder rows are white: ${legend.slice(19)}`);
});

test('three days of data are not enough for an equation', async () => {
  await landOn(page, `${base}/?rfcf+short+cm+vs+asv+0`);
  const text = await page.innerText('body');
  assert.ok(text.includes('Not enough data points to compute equation'), text.slice(0, 800));
  assert.ok((await dateGraph()).complete);
});

test('a log of months and years raises no internal error', async () => {
  await landOn(page, `${base}/?rfcf+monthly+cm+vs+asv+0`);
  let text = await page.innerText('body');
  assert.ok(!/Internal error/.test(text), text.slice(0, 800));
  assert.match(text, /95% bandwidth:\s*[\d.]+[kMG]?bit\/sec\s*\(sample size:/);
  // The bars are years; the first one's page shows the months of 2024.
  const graph = await dateGraph();
  assert.equal(graph.areas.length, 2 * 2, 'two years in two bar graphs');
  await clickFirstBar(graph);
  text = await page.innerText('body');
  assert.ok(!/Internal error/.test(text), text.slice(0, 800));
  assert.ok((await dateGraph()).areas.length >= 12, 'the months of the year');
  assert.match(text, /\bmonth\)/);
});

test('the static pages show the graph, and its first bar opens a page of the set', async () => {
  const output = path.join(root, 'static');
  runProgram('-rfcf', 'site', '-cm', 'ghf', '-ghtd', output);
  // The page index.html forwards to.
  const first = /URL=([0-9a-f]{20}\.html)/.exec(fs.readFileSync(path.join(output, 'index.html'), 'utf8'))[1];
  await page.goto(pathToFileURL(path.join(output, first)).href);
  const graph = await dateGraph();
  assert.ok(graph, 'the first page shows the date graph');
  assert.deepEqual(graph.loaded, graph.stated);
  assert.ok(graph.areas.length >= siteDays);
  const target = path.join(output, graph.areas[0].href);
  assert.ok(fs.existsSync(target), `${graph.areas[0].href} exists`);
  await clickFirstBar(graph);
  assert.equal(decodeURIComponent(new URL(page.url()).pathname), target);
  assert.ok((await page.innerText('body')).includes('01/Mar/2026'));
});
