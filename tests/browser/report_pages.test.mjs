// Report pages as a user meets them in a browser: headless chromium against the program's own web
// server on a free loopback port, in a data directory of its own, on a database built from a log
// made here. The overview and a field table, a row link and a sort menu, every picture at its
// stated size, ten views opened at once in tabs, and a long task's progress page that refreshes
// and is cancelled cleanly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { hostsReportConfiguration, acceptAsHit, startServer, submitFields, tearDown, testSite, until } from './harness.mjs';

const site = testSite('report-pages');
const { root, data, work, ipc, runProgram } = site;

// ---- the log and what it holds ----

const hosts = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];

// Host i makes 3 * (i + 1) requests over 2 to 4 March 2026; every third is a picture.
function makeLog() {
  const lines = [];
  const counted = { hits: 0, pageViews: 0, bytes: 0, perHost: {}, viewsPerHost: {} };
  let n = 0;
  hosts.forEach((host, i) => {
    for (let k = 0; k < 3 * (i + 1); k++, n++) {
      const picture = n % 3 === 0;
      const page = picture ? `/img/p${n % 4}.gif` : `/page${n % 7}.html`;
      const size = 200 + ((n * 37) % 500);
      const day = String(2 + (n % 3)).padStart(2, '0');
      const hour = String(n % 24).padStart(2, '0');
      const minute = String(n % 60).padStart(2, '0');
      lines.push(`${host} - - [${day}/Mar/2026:${hour}:${minute}:00 +0000] "GET ${page} HTTP/1.1" 200 ${size} "-" "Agent/1"`);
      counted.hits++;
      if (!picture) counted.pageViews++;
      counted.bytes += size;
      counted.perHost[host] = (counted.perHost[host] || 0) + 1;
      if (!picture) counted.viewsPerHost[host] = (counted.viewsPerHost[host] || 0) + 1;
    }
  });
  return { text: lines.join('\n') + '\n', counted };
}

// A configuration as the administrator writes it: combined-log fields, the host as visitor id,
// pictures counted as hits but not page views, pictures served from the data directory's
// WebServerRoot, and viewers allowed to rebuild.
const config = (name, source, extra = '') => hostsReportConfiguration(site, {
  name, source, extra,
  settings: { allow_viewers_to_rebuild: true, prompt_before_erasing_database: false },
  filters: [acceptAsHit('*.gif')],
});

// The slow source: a command that feeds a longer log in bursts, all at once when the flag file
// "fast" exists. Killed with the task, it stops at its next write.
const feed = `#!/bin/sh
dir=$(dirname "$0")
n=0
while IFS= read -r line; do
  printf '%s\\n' "$line"
  n=$((n + 1))
  if [ -e "$dir/fast" ]; then [ $n -ge 400 ] && exit 0; elif [ $((n % 400)) -eq 0 ]; then sleep 3; fi
done < "$dir/slow.log"
`;

function slowLog() {
  const lines = [];
  for (let n = 0; n < 8000; n++) {
    const day = String(1 + (n % 28)).padStart(2, '0');
    lines.push(`${hosts[n % hosts.length]}${n % 50} - - [${day}/Feb/2026:10:00:${String(n % 60).padStart(2, '0')} +0000] "GET /s${n % 97}.html HTTP/1.1" 200 ${100 + (n % 900)} "-" "Agent/2"`);
  }
  return lines.join('\n') + '\n';
}

// ---- the program ----

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

const withDividers = (n) => n.toLocaleString('en-US');

let browser, page, base, counted;

before(async () => {
  fs.mkdirSync(path.join(data, 'Configs'), { recursive: true });
  const log = makeLog();
  counted = log.counted;
  fs.writeFileSync(path.join(work, 'access.log'), log.text);
  fs.writeFileSync(path.join(root, 'slow.log'), slowLog());
  fs.writeFileSync(path.join(root, 'feed.sh'), feed);
  fs.writeFileSync(path.join(data, 'Configs', 'site'), config('site', path.join(work, 'access.log')));
  fs.writeFileSync(path.join(data, 'Configs', 'slow'),
                   config('slow', `\`/bin/sh ${root}/feed.sh\``, 'progress_page_interval 4\n'));
  runProgram('-rfcf', 'site', '-cm', 'cd');
  fs.writeFileSync(path.join(root, 'fast'), '');
  runProgram('-rfcf', 'slow', '-cm', 'cd');
  fs.rmSync(path.join(root, 'fast'));

  ({ browser, base } = await startServer(site, { installed: true }));
  page = await browser.newPage();
});

after(() => tearDown(site));

// Every picture of the page has loaded, at the size its tag states.
async function checkPictures() {
  const pictures = await page.$$eval('img', (images) => images.map((i) => ({
    src: i.src, complete: i.complete, width: i.naturalWidth, height: i.naturalHeight,
    statedWidth: i.getAttribute('width'), statedHeight: i.getAttribute('height'),
  })));
  for (const p of pictures) {
    assert.ok(p.complete && p.width > 0, `${p.src} did not load`);
    if (p.statedWidth) assert.equal(p.width, Number(p.statedWidth), `${p.src} width`);
    if (p.statedHeight) assert.equal(p.height, Number(p.statedHeight), `${p.src} height`);
  }
  return pictures.length;
}

// The host rows of the table on the page: [name, page views] in page order (the first number
// column of a table that counts page views).
async function hostRows() {
  return page.$$eval('a', (links, names) => links
    .filter((a) => names.includes(a.textContent.trim()))
    .map((a) => {
      // The label sits in a table of its own inside the row's first cell: the row is the first
      // one up that has a number cell.
      // The row's first cell is its number.
      const number = (row) => [...row.children].slice(1).map((td) => td.textContent.trim()).find((c) => /^\d+$/.test(c));
      let row = a.closest('tr');
      while (row && number(row) === undefined) row = row.parentElement.closest('tr');
      return [a.textContent.trim(), row ? Number(number(row)) : NaN];
    }), hosts);
}

test('the overview shows what the log holds', async () => {
  const answer = await page.goto(`${base}/?view+%22site%22`);
  assert.equal(answer.status(), 200);
  const text = (await page.innerText('body')).replace(/\s+/g, ' ');
  const bytes = `${(counted.bytes / 1024).toFixed(2)}k`;
  for (const [label, value] of [['Total hits:', withDividers(counted.hits)],
                                ['Total page views:', withDividers(counted.pageViews)],
                                ['Total visitors:', String(hosts.length)],
                                ['Total bytes transferred:', bytes],
                                ['Starting day:', '02/Mar/2026'], ['Ending day:', '04/Mar/2026']]) {
    assert.ok(text.includes(`${label} ${value}`), `${label} ${value} in: ${text}`);
  }
  await checkPictures();
});

test('a field table lists every host, largest first', async () => {
  await page.click('a:text-is("Hosts")');
  await page.waitForLoadState('load');
  const rows = await hostRows();
  const expected = [...hosts].reverse().map((h) => [h, counted.viewsPerHost[h]]);
  assert.deepEqual(rows, expected);
  await checkPictures();
});

test('the sort menu orders the table by another key', async () => {
  await Promise.all([page.waitForNavigation(), page.selectOption('select[name="cgionly_sortmenu"]', { label: 'alphabetically' })]);
  assert.ok(page.url().includes('cgionly_changesort_alphabetically'), page.url());
  const rows = await hostRows();
  assert.deepEqual(rows.map((r) => r[0]), [...hosts]);
  await checkPictures();
});

test('a row link shows the statistics of that row alone', async () => {
  // A host has nothing under it: its link leads to the overview, filtered to the host.
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("charlie")')]);
  assert.ok(page.url().includes('asv+overview'), page.url());
  const text = (await page.innerText('body')).replace(/\s+/g, ' ');
  assert.ok(text.includes('This page shows from charlie'), text);
  assert.ok(text.includes(`Total hits: ${counted.perHost.charlie} `), text);
  await checkPictures();
});

test('ten report views opened from one page in ten tabs each show their table', async () => {
  // One window whose tabs share its cookies.
  const context = await browser.newContext();
  const first = await context.newPage();
  await first.goto(`${base}/?view+%22site%22`);
  // The page's links to its views, as a user opens them one after the other in new tabs.
  const links = await first.$$eval('a[href*="asv+"]', (anchors) => [...new Set(anchors.map((a) => a.href))]);
  assert.ok(links.length >= 2, `links to views: ${links}`);
  const opened = Array.from({ length: 10 }, (_, i) => links[i % links.length]);
  const tabs = await Promise.all(opened.map(() => context.newPage()));
  const answers = await Promise.all(tabs.map((tab, i) => tab.goto(opened[i])));
  for (const [i, tab] of tabs.entries()) {
    assert.equal(answers[i].status(), 200, opened[i]);
    const text = (await tab.innerText('body')).replace(/\s+/g, ' ');
    assert.ok(!/Session timed out/.test(await tab.title()) && !text.includes('Session timed out'), `${opened[i]}: ${text}`);
    // Each view's table: the overview's totals or a field's rows.
    assert.ok(text.includes(`Total hits: ${withDividers(counted.hits)}`) || hosts.some((h) => text.includes(h)) ||
              (await tab.$$('table tr')).length > 3, `${opened[i]} shows no table: ${text}`);
  }
  await context.close();
});

test('a long task shows a refreshing progress page, and Cancel stops it cleanly', async () => {
  // Every answer to the page's refresh, as the browser got it.
  const refreshes = [];
  page.on('response', (answer) => {
    if (answer.url().includes('scs+__ipc_')) refreshes.push(answer.text().catch(() => ''));
  });
  // The report page's update button: a form, never a link.
  await page.goto(`${base}/?view+%22slow%22`);
  await Promise.all([page.waitForNavigation(), page.click('input[value="update"]')]);
  assert.match(await page.title(), /^Progress/);
  const cancel = await page.getAttribute('input[name^="cancel_id_"]', 'name');
  const task = cancel.slice('cancel_id_'.length);
  const owner = Number(fs.readFileSync(path.join(ipc, `Task-${task}-Owner`), 'utf8').trim());
  assert.ok(alive(owner), 'the task runs');
  assert.ok(fs.existsSync(path.join(data, 'Databases', 'slow__su')), 'the update works on a copy');
  // Between two redraws (4 s apart) the running task's page stays there to be asked for, also
  // once the server has settled the request that delivered the first one (after 2 s).
  await new Promise((r) => setTimeout(r, 3000));
  assert.ok(alive(owner) && fs.existsSync(path.join(ipc, `Task-${task}-Result`)), 'the running task keeps its answer');

  await until(() => refreshes.length >= 2, 20, 'two refreshes of the progress page');
  await page.waitForLoadState('load');
  for (const body of await Promise.all(refreshes)) {
    assert.match(body, /<title>Progress(: \d+%)?<\/title>/, 'each refresh shows the progress page again');
  }
  assert.ok((await checkPictures()) >= 2, 'the progress page shows its pictures');

  await Promise.all([page.waitForNavigation(), page.click('input[name^="cancel_id_"]')]);
  assert.ok((await page.innerText('body')).includes('Operation Cancelled'));
  await until(() => !alive(owner), 15, 'the task to end');
  const leftovers = () => fs.readdirSync(ipc).filter((f) => f.startsWith(`Task-${task}-`));
  await until(() => leftovers().length === 0, 10, `no task files (${leftovers()})`);
  const databases = fs.readdirSync(path.join(data, 'Databases'));
  assert.deepEqual(databases.sort(), ['site', 'slow'], 'no half-swapped copy stays');
  const overview = runProgram('-rfcf', 'slow', '-cm', 'vs').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');
  assert.ok(overview.includes('Total hits: 400 '), `the database is as it was before the update: ${overview}`);
});

// A first build: of a configuration written as a file, and of one that a Save (Quick Start, a
// configuration's page) has given its database directory already, with the record of the save.
for (const { name, saved } of [{ name: 'first', saved: false }, { name: 'saved', saved: true }]) {
test(`a first build cancelled from its progress page leaves no database and says so in the task log (${name})`, async () => {
  const first = name;
  fs.writeFileSync(path.join(data, 'Configs', first),
                   config(first, `\`/bin/sh ${root}/feed.sh\``, 'progress_page_interval 4\n'));
  if (saved) {
    fs.mkdirSync(path.join(data, 'Databases', first));
    fs.writeFileSync(path.join(data, 'Databases', first, 'lastoperation'), 'Created configuration\n');
  }
  // A viewer may build where viewers may rebuild, by a POST as the report page's buttons send.
  await page.goto(`${base}/?view+%22site%22`);
  await submitFields(page, `${base}/`, { rfcf: first, cm: 'cd' });
  assert.match(await page.title(), /^Progress/);
  const cancel = await page.getAttribute('input[name^="cancel_id_"]', 'name');
  const task = cancel.slice('cancel_id_'.length);
  const owner = Number(fs.readFileSync(path.join(ipc, `Task-${task}-Owner`), 'utf8').trim());
  assert.ok(fs.existsSync(path.join(data, 'Databases', first, 'config')), 'the build has begun its database');

  await Promise.all([page.waitForNavigation(), page.click('input[name^="cancel_id_"]')]);
  assert.equal(await page.title(), 'Cancelled');
  assert.ok((await page.innerText('body')).includes('Operation Cancelled'));
  await until(() => !alive(owner), 15, 'the task to end');
  assert.ok(!fs.existsSync(path.join(data, 'Databases', first)), 'no database that would read as empty');
  const lines = fs.readFileSync(path.join(data, 'TaskLog'), 'utf8').split('\n');
  assert.ok(lines.some((l) => new RegExp(`\\tEND_TASK\\tcreate_database\\t${first}\\t[^\\t]*\\tcancelled\\t`).test(l)),
            `an END_TASK line saying it was cancelled: ${lines.filter((l) => l.includes(first)).join(' | ')}`);
});
}
