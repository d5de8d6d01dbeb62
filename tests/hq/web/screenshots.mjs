// The README's pictures of the headquarters' pages, taken in Debian's chromium: a roster of
// five pilots, six uploads of the example flight (one by a pilot the roster does not have),
// one marked invalid and one chosen as the one that counts; then the list, the roster's
// "not yet uploaded" view, an upload page with its chart and decisions, the problems view and
// the results,
// at 1366 x 768 and at a phone's 390 px.
//
//   node tests/hq/web/screenshots.mjs BUILD_DIR OUTPUT_DIR      (run from the source folder)
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

const build = resolve(process.argv[2] || 'build');
const out = resolve(process.argv[3] || 'doc/screenshots');
const flight = resolve('examples/glider-flight.txt');
const token = 'readme-token-0123456789';
const dir = mkdtempSync(join(tmpdir(), 'velmora-shots-'));
writeFileSync(join(dir, 'token'), token + '\n', { mode: 0o600 });
writeFileSync(join(dir, 'roster.csv'), 'pilot,name,competition_id,class,handicap,signature\n'
  + 'D-KXYZ,Anna Berg,AB,Standard,100,contest-2026-a\nD-1234,Jonas Keller,JK,Club,,contest-2026-b\n'
  + 'OE-5521,Lena Huber,LH,18m,,contest-2026-c\nD-KMIS,Mia Sommer,MS,Club,,contest-2026-d\n'
  + 'HB-2001,Urs Meier,UM,15m,,contest-2026-e\n');
const hq = spawn(join(build, 'src/hq/velmora-hq'), ['--listen', '127.0.0.1', '--port', '0', '--dir', join(dir, 'up'),
  '--http', '0', '--http-token-file', join(dir, 'token'), '--roster', join(dir, 'roster.csv')]);
let banner = '';
await new Promise((done) => hq.stderr.on('data', (d) => { banner += d; if (/web page at/.test(banner)) done(); }));
const port = /listening on port (\d+)/.exec(banner)[1];
const base = /web page at (http:\/\/[\d.:]+)\//.exec(banner)[1];
const flights = [['D-KXYZ', 'contest-2026-a', 10], ['D-1234', 'contest-2026-b', 25], ['HB-3071', 'guest', 100],
  ['D-KXYZ', 'contest-2026-a', 2], ['OE-5521', 'wrong-one', 10], ['D-1234', '', 10]];
for (const [pilot, sig, ratio] of flights) {
  spawnSync(join(build, 'src/reduce/velmora-reduce'), [flight, '--ratio', String(ratio), '--upload', '127.0.0.1',
    '--port', port, '--pilot', pilot, '--sig', sig]);
  await new Promise((r) => setTimeout(r, 1100));  // arrivals a second apart
}
// One pilot who gives up half-way, for the problems view.
await new Promise((done) => {
  const s = connect(Number(port), '127.0.0.1', () => s.write('Helau'));
  const steps = ['BRISVANEID = 1.0r008', 'CPILOTID =HB-2001', 'CONTESTSIG =contest-2026-e', 'CDATA=N\u00B0\tAGL\r'];
  s.on('data', () => { if (steps.length) s.write(steps.shift()); else { s.destroy(); done(); } });
});

const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + join(dir, 'profile')];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
const page = await browser.newPage();
await page.setViewport({ width: 1366, height: 768 });
await page.goto(base + '/');
await page.type('input[name=token]', token);
await Promise.all([page.waitForNavigation(), page.click('form.login button')]);

// The office's decisions: upload 1 is invalid; of D-1234's two, the office makes the earlier
// one (2) count instead of the latest (6).
await page.goto(base + '/upload/1');
await page.type('section.decisions input[name=reason]', 'started before the gate opened');
await Promise.all([page.waitForNavigation(), page.click('#mark-invalid')]);
await page.goto(base + '/upload/2');
await Promise.all([page.waitForNavigation(), page.click('#make-counts')]);

const shoot = async (path, name, ready, fullPage = false) => {
  await page.goto(base + path);
  if (ready) await page.waitForFunction(ready, { timeout: 15000 });
  await new Promise((r) => setTimeout(r, 1800));  // the live mark
  await page.screenshot({ path: join(out, name), fullPage });
};
const chart = () => Number(document.getElementById('chart').dataset.ready || 0) > 0;
await shoot('/', 'hq-list.png');
await shoot('/roster?view=missing', 'hq-roster.png');
await shoot('/upload/4?ch=2&ch=4&ch=8&ch=9#decisions', 'hq-upload.png', chart);
await shoot('/upload/1#decisions', 'hq-decisions.png');
await shoot('/problems', 'hq-problems.png');
await shoot('/results', 'hq-results.png');
await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
await shoot('/', 'hq-list-phone.png');
await shoot('/roster', 'hq-roster-phone.png');
await shoot('/results', 'hq-results-phone.png');
await shoot('/upload/4?ch=8&ch=4#decisions', 'hq-upload-phone.png', chart);
await browser.close();
hq.kill();
rmSync(dir, { recursive: true, force: true });
