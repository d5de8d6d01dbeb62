// velmora-hq's results in a real browser: Debian's chromium driven by puppeteer-core. A task
// day of a handful of pilots (a roster with two classes and handicaps), each flight written as
// a simulator file and sent with velmora-reduce --keep contest. The results page ranks them
// per class, adds a pilot who uploads while it is open without a reload, and its CSV is the
// same ranking; a CUP file that is no task is refused on the page, naming its line; an upload's
// page shows its score and its track with the task's zones. No errors in the console.
//
// Environment: VELMORA_HQ, VELMORA_REDUCE (the programs); optionally VELMORA_SHOTS (a folder
// for the screenshots of the results page and an upload page).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, finish, launchBrowser, run } from './harness.mjs';

const TOKEN = 'results-test-token-3a9f01c27e';
const hqProgram = process.env.VELMORA_HQ;
const reduceProgram = process.env.VELMORA_REDUCE;
const shots = process.env.VELMORA_SHOTS;

// The day's task: a 140 km triangle from Home (51°N 7°E), the gate open at 11:00.
const CUP = 'name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n'
  + '"Home","HOM",DE,5100.000N,00700.000E,100.0m,2,,,,\r\n'
  + '"North","NOR",DE,5130.000N,00700.000E,100.0m,1,,,,\r\n'
  + '"East","EAS",DE,5115.000N,00745.500E,100.0m,1,,,,\r\n'
  + '-----Related Tasks-----\r\n'
  + '"Day 3 triangle","Home","Home","North","East","Home","Home"\r\n'
  + 'Options,NoStart=11:00:00\r\n'
  + 'ObsZone=0,Style=2,R1=5000m,A1=180,Line=1\r\n'
  + 'ObsZone=1,Style=1,R1=500m,A1=180\r\n'
  + 'ObsZone=2,Style=1,R1=500m,A1=180\r\n'
  + 'ObsZone=3,Style=3,R1=1000m,A1=180\r\n';
const CORNERS = [[51.0, 7.0], [51.5, 7.0], [51.25, 7.7583], [51.0, 7.0]];

// A simulator file: from 11:05 UTC on, a fix every 2 s at `speed` m/s around the triangle,
// landing after `legs` legs (3: home again), then standing still.
function flightFile(speed, legs) {
  const cell = (v, d) => v.toFixed(d).padStart(14);
  let text = ['_totl,_time', '_zulu,_time', '__lat,__deg', '__lon,__deg', '__alt,ftmsl', '_Vind,_kias']
    .map((n) => n.padStart(14)).join('|') + '|\r\n';
  // From 4 km south of Home, so that the start line across the first leg is crossed.
  let [lat, lon] = [CORNERS[0][0] - 0.036, CORNERS[0][1]];
  let leg = 0;
  for (let s = 0; s <= 3 * 3600; s += 2) {
    if (leg < legs) {
      const [tLat, tLon] = CORNERS[leg + 1];
      const dy = (tLat - lat) * 111000, dx = (tLon - lon) * 111000 * Math.cos(lat * Math.PI / 180);
      const d = Math.hypot(dx, dy), step = speed * 2;
      if (d <= step) { lat = tLat; lon = tLon; leg++; } else { lat += (tLat - lat) * step / d; lon += (tLon - lon) * step / d; }
    }
    const moving = leg < legs;
    // (a first column of 0 would read as a header line: the simulator's clock starts past it)
    text += [cell(s + 0.05, 5), cell(11 + 5 / 60 + s / 3600, 7), cell(lat, 6), cell(lon, 6), cell(moving ? 3500 : 350, 2),
      cell(moving ? speed * 1.94 : 0, 2)].join('|') + '|\r\n';
  }
  return text + 'end\r\n';
}

const dir = mkdtempSync(join(tmpdir(), 'velmora-results-'));
writeFileSync(join(dir, 'token'), TOKEN + '\n', { mode: 0o600 });
writeFileSync(join(dir, 'day3.cup'), CUP);
writeFileSync(join(dir, 'roster.csv'), 'pilot,name,competition_id,class,handicap,signature\n'
  + 'D-KAAA,Anna Berg,AB,Club,100,\nD-KBBB,Bruno Carl,BC,Club,108,\nD-KCCC,Clara Dietz,CD,Club,100,\n'
  + 'D-KDDD,David Eck,DE,Standard,100,\nD-KEEE,Eva Fink,EF,Standard,100,\nD-KFFF,Felix Gross,FG,Standard,100,\n');
// (pilot, m/s, legs): finishers at several speeds, outlanders after one and two legs.
const day = [['D-KAAA', 30, 3], ['D-KBBB', 29, 3], ['D-KCCC', 25, 2], ['D-KDDD', 33, 3], ['D-KEEE', 28, 1]];
const late = ['D-KFFF', 31, 3];

let server;
let browser;
try {
  server = spawn(hqProgram, ['--listen', '127.0.0.1', '--port', '0', '--dir', join(dir, 'uploads'), '--http', '0',
    '--http-token-file', join(dir, 'token'), '--task', join(dir, 'day3.cup'), '--roster', join(dir, 'roster.csv')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  const ports = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('velmora-hq did not report its ports: ' + out)), 10000);
    server.stderr.on('data', (d) => {
      out += d;
      const upload = /listening on port (\d+)/.exec(out);
      const web = /web page at (http:\/\/[\d.]+:\d+)\//.exec(out);
      if (upload && web) {
        clearTimeout(timer);
        resolve({ upload: upload[1], base: web[1] });
      }
    });
  });
  const send = async ([pilot, speed, legs]) => {
    const file = join(dir, pilot + '.txt');
    writeFileSync(file, flightFile(speed, legs));
    const r = await run(reduceProgram, [file, '--ratio', '2', '--keep', 'contest', '--upload', '127.0.0.1', '--port',
      ports.upload, '--pilot', pilot, '--sig', 'day3'], 60000);
    check(r.code === 0, `velmora-reduce uploads the flight of ${pilot} (exit ${r.code})`);
  };
  for (const f of day)
    await send(f);

  browser = await launchBrowser(join(dir, 'profile'));
  const page = await browser.newPage();
  const consoleErrors = [];
  // (the sign-in page's 401 and the refused task's 400 are the answers asked for)
  page.on('console', (m) => { if (m.type() === 'error' && !/^Failed to load resource: the server responded with a status of 40[01]/.test(m.text())) consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.setViewport({ width: 1000, height: 760 });
  await page.goto(ports.base + '/results');
  await page.type('input[name=token]', TOKEN);
  await Promise.all([page.waitForNavigation(), page.click('form.login button')]);
  if (!page.url().endsWith('/results'))
    await page.goto(ports.base + '/results');
  // Until every upload has its score.
  await page.waitForFunction(() => document.getElementById('pending').textContent === '', { timeout: 30000 }).catch(() => {});
  await page.reload();
  // The pilot's cell: the name's link (the competition ID stands under it).
  const table = () => page.$$eval('table.results', (ts) => ts.map((t) => [...t.tBodies[0].rows].map((r) => [...r.cells].map(
    (c) => (c.classList.contains('pilot') && c.querySelector('a') ? c.querySelector('a') : c).textContent))));
  const heads = await page.$$eval('#results h2', (hs) => hs.map((h) => h.textContent));
  check(heads.join('|') === 'Club|Standard', 'one table per class of the roster: ' + heads.join('|'));
  let tables = await table();
  check(tables.length === 2 && tables[0].length === 3 && tables[1].length === 2, 'every pilot ranked in their class');
  check(tables[0][0][1] === 'Anna Berg' && tables[0][0][0] === '1', 'the fastest Club pilot first: ' + JSON.stringify(tables[0][0]));
  check(tables[0][0][4] === 'finished' && / km\/h$/.test(tables[0][0][2]), 'a finisher shows the speed: ' + tables[0][0][2]);
  check(tables[0].some((r) => r[4] === 'outlanded' && / km$/.test(r[2])), 'an outlander shows the distance');
  check(tables[0][0][3] === '1000', 'the best of the class has 1000 points: ' + tables[0][0][3]);
  check(tables[0].some((r) => r[1] === 'Bruno Carl' && r[5] === '108.0'), 'the roster\'s handicap is shown');
  check(await page.$eval('#task-name', (e) => e.textContent) === 'Day 3 triangle', 'the page names the task');
  if (shots)
    await page.screenshot({ path: join(shots, 'hq-contest-results.png'), fullPage: true });

  // A pilot who uploads while the page is open appears without a reload.
  await send(late);
  await page.waitForFunction(() => document.querySelectorAll('table.results tbody tr').length === 6, { timeout: 20000 })
    .catch(() => {});
  tables = await table();
  check(tables.length === 2 && tables[1].length === 3, 'the new upload is ranked without a reload');
  check(tables[1][1][1] === 'Felix Gross' && tables[1][1][0] === '2', 'the newcomer is ranked by speed, second: ' + JSON.stringify(tables[1]));

  // The CSV says the same.
  const csv = await page.evaluate(async () => (await fetch('/results.csv')).text());
  const lines = csv.trim().split('\r\n');
  check(lines[0] === 'class,rank,pilot_id,pilot,status,speed_kmh,distance_km,handicap,points', 'the CSV has its header');
  check(lines.length === 7 && lines.some((l) => l.startsWith('Standard,2,D-KFFF,Felix Gross,finished,')), 'the CSV ranks everyone: ' + csv);

  // A file that is no task: refused on the page with its line, the task kept.
  writeFileSync(join(dir, 'bad.cup'), CUP.replace('"Home","North","East","Home","Home"', '"Home","Nowhere","Home"'));
  const [input] = await page.$$('input[name=task]');
  await input.uploadFile(join(dir, 'bad.cup'));
  await Promise.all([page.waitForNavigation(), page.click('form.taskfile button')]);
  const message = await page.$eval('#message', (e) => e.textContent).catch(() => '');
  check(/line \d+/.test(message) && /unchanged/.test(message), 'a bad task file is refused naming its line: ' + message);
  check(await page.$eval('#task-name', (e) => e.textContent) === 'Day 3 triangle', 'and the task is kept');

  // An upload's page: its score, its legs and its track with the zones.
  await page.goto(ports.base + '/upload/1');
  check(await page.$eval('#score', (e) => e.textContent.includes('finished')).catch(() => false), 'the upload page shows the score');
  check((await page.$$('#legs tbody tr')).length === 3, 'and the three legs with their times');
  await page.waitForFunction(() => document.getElementById('track').complete && document.getElementById('track').naturalWidth > 0);
  check(true, 'the track picture loads under the page\'s policy');
  if (shots) {
    const section = await page.$('section.score');
    await section.screenshot({ path: join(shots, 'hq-upload-score.png') });
  }
  check(consoleErrors.length === 0, 'no errors in the console' + (consoleErrors.length ? ': ' + consoleErrors.join('; ') : ''));
} catch (e) {
  check(false, 'the run went through: ' + e.stack);
} finally {
  if (browser)
    await browser.close();
  if (server)
    server.kill();
  rmSync(dir, { recursive: true, force: true });
}
finish();
