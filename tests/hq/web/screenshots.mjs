// The README's pictures of the headquarters' pages, taken in Debian's chromium: six uploads of
// the example flight by four pilots, then the list and one upload page.
//
//   node tests/hq/web/screenshots.mjs BUILD_DIR OUTPUT_DIR      (run from the source folder)
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

const build = resolve(process.argv[2] || 'build');
const out = resolve(process.argv[3] || 'doc');
const flight = resolve('examples/glider-flight.txt');
const token = 'readme-token-0123456789';
const dir = mkdtempSync(join(tmpdir(), 'velmora-shots-'));
writeFileSync(join(dir, 'token'), token + '\n', { mode: 0o600 });
const hq = spawn(join(build, 'src/hq/velmora-hq'), ['--listen', '127.0.0.1', '--port', '0', '--dir', join(dir, 'up'),
  '--http', '0', '--http-token-file', join(dir, 'token')]);
let banner = '';
await new Promise((done) => hq.stderr.on('data', (d) => { banner += d; if (/web page at/.test(banner)) done(); }));
const port = /listening on port (\d+)/.exec(banner)[1];
const base = /web page at (http:\/\/[\d.:]+)\//.exec(banner)[1];
const flights = [['D-KXYZ', 'contest-2026-a', 10], ['D-1234', 'contest-2026-b', 25], ['HB-3071', '', 100],
  ['D-KXYZ', 'contest-2026-a', 2], ['OE-5521', 'contest-2026-c', 10], ['D-1234', 'contest-2026-b', 10]];
for (const [pilot, sig, ratio] of flights) {
  spawnSync(join(build, 'src/reduce/velmora-reduce'), [flight, '--ratio', String(ratio), '--upload', '127.0.0.1',
    '--port', port, '--pilot', pilot, '--sig', sig]);
  await new Promise((r) => setTimeout(r, 1100));  // arrivals a second apart
}
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + join(dir, 'profile')];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
const page = await browser.newPage();
await page.setViewport({ width: 1000, height: 420 });
await page.goto(base + '/');
await page.type('input[name=token]', token);
await Promise.all([page.waitForNavigation(), page.click('form.login button')]);
await new Promise((r) => setTimeout(r, 2000));  // the live mark
await page.screenshot({ path: join(out, 'hq-list.png') });
await page.setViewport({ width: 1000, height: 1000 });
await page.goto(base + '/upload/4?ch=2&ch=4&ch=8&ch=9');
await page.waitForFunction(() => document.getElementById('plot').complete);
await page.screenshot({ path: join(out, 'hq-upload.png') });
await browser.close();
hq.kill();
rmSync(dir, { recursive: true, force: true });
