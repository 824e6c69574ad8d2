// Report colours as a user sees them: a configuration whose views are made when the page is shown
// (an empty view_info, as in one written by hand) draws its date graph, its pies and their
// legends in the colours of the same configuration with its views written out, and no bar face or
// slice of the pictures comes out white or see-through. The pictures' pixels are read in the page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { landOn, pastProgress, startServer, tearDown, testSite } from './harness.mjs';

const site = testSite('colours');
const { data, work, runProgram } = site;

// Eight days of March 2026, more traffic each day, over twelve pages of falling popularity.
function siteLog() {
  const lines = [];
  for (let day = 1; day <= 8; day++) {
    for (let p = 0; p < 12; p++) {
      for (let k = 0; k < 13 - p + day; k++) {
        const when = `${String(day).padStart(2, '0')}/Mar/2026:${String(k % 24).padStart(2, '0')}:17:00 +0000`;
        lines.push(`10.1.${day}.${k % 20} - - [${when}] "GET /page${p}.html HTTP/1.1" 200 ${500 + 37 * k} "-" "Agent/1"`);
      }
    }
  }
  return lines.join('\n') + '\n';
}

// "written": the program's combined format with the log, written out with its views; "made": the
// same text with an empty view_info. Both databases built.
function makeConfigs() {
  const log = path.join(work, 'site.log');
  fs.writeFileSync(log, siteLog());
  const written = path.join(data, 'Configs', 'written');
  runProgram('-rfcf', path.join(data, 'LogFormats', 'ApacheCombined'), '-lsu', log, '-ch', 't', '-cb', 't',
             '-wtcf', written);
  const text = fs.readFileSync(written, 'utf8') + `\nstatistics_server_directory "${data}/WebServerRoot/"\n`;
  const views = /\nview_info\n[\s\S]*?\n {2}view_end\n/;
  assert.match(text, views, 'the written configuration has its views');
  fs.writeFileSync(written, `${text}config_name "written"\n`);
  fs.writeFileSync(path.join(data, 'Configs', 'made'),
                   `${text.replace(views, '\nview_info\n  standard\n  view_end\n')}config_name "made"\n`);
  for (const name of ['written', 'made']) runProgram('-rfcf', name, '-cm', 'cd');
}

let browser, page, base;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  // The program writes its format library the first time it lists the formats.
  runProgram('-ho', 'docs-logformats');
  makeConfigs();
  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

// The colours of a picture of the page, drawn into a canvas: for each area of its map, the
// colours of the pixels well inside the area (at least two pixels from its edge) with their
// counts, as "r,g,b,a".
async function areaColours(imageSelector) {
  return page.evaluate(async (selector) => {
    const image = document.querySelector(selector);
    if (!image) return null;
    await image.decode();
    const map = document.querySelector(`map[name="${image.getAttribute('usemap').slice(1)}"]`);
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return [...map.querySelectorAll('area')].map((area) => {
      const coords = area.getAttribute('coords').split(',').map(Number);
      const shape = new Path2D();
      for (let i = 0; i < coords.length; i += 2) shape.lineTo(coords[i], coords[i + 1]);
      shape.closePath();
      const inside = (x, y) => context.isPointInPath(shape, x + 0.5, y + 0.5);
      const xs = coords.filter((_, i) => i % 2 === 0), ys = coords.filter((_, i) => i % 2 === 1);
      const colours = {};
      for (let y = Math.max(2, Math.min(...ys)); y < Math.min(canvas.height - 2, Math.max(...ys)); y++) {
        for (let x = Math.max(2, Math.min(...xs)); x < Math.min(canvas.width - 2, Math.max(...xs)); x++) {
          if (!inside(x, y) || !inside(x - 2, y) || !inside(x + 2, y) || !inside(x, y - 2) || !inside(x, y + 2)) continue;
          const at = 4 * (y * canvas.width + x);
          const colour = [...pixels.slice(at, at + 4)].join(',');
          colours[colour] = (colours[colour] || 0) + 1;
        }
      }
      return colours;
    });
  }, imageSelector);
}

// A colour no face or slice may have: white, or see-through.
const blank = (colour) => {
  const [r, g, b, a] = colour.split(',').map(Number);
  return a < 255 || (r > 245 && g > 245 && b > 245);
};

// What a user sees of a view's colours: the legends' cells and the pictures' areas.
async function viewColours(config, viewName) {
  await landOn(page, `${base}/?rfcf+${config}+cm+vs`);
  const link = page.locator('a', { hasText: viewName }).first();
  await Promise.all([page.waitForNavigation(), link.click()]);
  await pastProgress(page);
  const text = await page.innerText('body');
  assert.ok(!/Internal error/.test(text), text.slice(0, 800));
  return {
    graphLegend: await page.$$eval('td[width="14"][height="14"][bgcolor]', (cells) => cells.map((c) => c.getAttribute('bgcolor'))),
    pieLegend: await page.$$eval('td[align="center"][bgcolor]', (cells) => cells
      .filter((c) => c.innerHTML === '&nbsp;&nbsp;&nbsp;&nbsp;').map((c) => c.getAttribute('bgcolor'))),
    graph: await areaColours('img[usemap^="#linegraph"]'),
    pie: await areaColours('img[usemap^="#pvpie"]'),
  };
}

test('the date graph of made views has the colours of written ones, its bars drawn in colour', async () => {
  const written = await viewColours('written', 'Graphs of traffic over time');
  const made = await viewColours('made', 'Graphs of traffic over time');
  assert.ok(written.graph?.length >= 8, 'a bar area for each day');
  for (const [bar, colours] of made.graph.entries()) {
    assert.ok(Object.keys(colours).length > 0, `bar ${bar} has an inside`);
    assert.deepEqual(Object.keys(colours).filter(blank), [], `bar ${bar}: ${JSON.stringify(colours)}`);
  }
  assert.deepEqual(made.graph, written.graph);
  assert.ok(written.graphLegend.length >= 2, `the graph's legend: ${written.graphLegend}`);
  assert.deepEqual(made.graphLegend, written.graphLegend);
  for (const colour of written.graphLegend) assert.ok(!/^#f[0-9a-f]f[0-9a-f]f[0-9a-f]$/i.test(colour), `a white legend: ${colour}`);
});

test('the pie of made views has the colours of written ones, every slice in colour', async () => {
  const written = await viewColours('written', 'Top pages');
  const made = await viewColours('made', 'Top pages');
  assert.ok(written.pie?.length >= 10, 'a slice for each page shown');
  for (const [slice, colours] of made.pie.entries()) {
    const filled = Object.entries(colours).sort((a, b) => b[1] - a[1]);
    assert.ok(filled.length > 0, `slice ${slice} has an inside`);
    assert.ok(!blank(filled[0][0]), `slice ${slice} is drawn in ${filled[0][0]}`);
  }
  assert.deepEqual(made.pie, written.pie);
  assert.ok(written.pieLegend.length >= 10, `the pie's legend: ${written.pieLegend}`);
  assert.deepEqual(made.pieLegend, written.pieLegend);
});
