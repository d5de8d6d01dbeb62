// velmora-hq's web page in a real browser: Debian's chromium driven by puppeteer-core.
// Two flights are uploaded with velmora-reduce, the second while the list is open; the list
// must show it without a reload, the upload page its plot, and the TAB download must be the
// stored file byte for byte. Without the token every page and API call is refused, and a
// hostile pilot ID stays text. All along, another address keeps opening connections and
// trickling bytes into them, as many as it can: the browser is served all the same.
//
// Environment: VELMORA_HQ, VELMORA_REDUCE (the programs), VELMORA_FLIGHT (a simulator file),
// optionally VELMORA_SHOTS (a folder for screenshots of the list and an upload page).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connect } from 'node:net';
import puppeteer from 'puppeteer-core';

const HOSTILE = '<script>alert(1)</script>';
const TOKEN = 'browser-test-token-5c1d0e9a7b';
const hqProgram = process.env.VELMORA_HQ;
const reduceProgram = process.env.VELMORA_REDUCE;
const flight = process.env.VELMORA_FLIGHT;
const shots = process.env.VELMORA_SHOTS;
const chromiumPath = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';

let failures = 0;
function check(condition, what) {
  console.log((condition ? 'ok   ' : 'FAIL ') + what);
  if (!condition) failures++;
}

function run(program, args, timeoutMs) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, out });
    });
  });
}

function startServer(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn(hqProgram, ['--listen', '127.0.0.1', '--port', '0', '--dir', join(dir, 'uploads'), '--http', '0',
      '--http-token-file', join(dir, 'token')], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('velmora-hq did not report its ports: ' + out)), 10000);
    server.stdout.on('data', (d) => {
      out += d;
      const upload = /listening on port (\d+)/.exec(out);
      const web = /web page at (http:\/\/[\d.]+:\d+)\//.exec(out);
      if (upload && web) {
        clearTimeout(timer);
        resolve({ server, uploadPort: Number(upload[1]), base: web[1] });
      }
    });
    server.on('exit', (code) => reject(new Error('velmora-hq ended with ' + code + ': ' + out)));
  });
}

async function upload(port, pilot, sig, ratio) {
  const r = await run(reduceProgram, [flight, '--ratio', String(ratio), '--upload', '127.0.0.1', '--port', String(port),
    '--pilot', pilot, '--sig', sig], 30000);
  check(r.code === 0, `velmora-reduce uploads the flight of ${pilot} (exit ${r.code})`);
}

async function status(url, headers = {}) {
  const r = await fetch(url, { headers, redirect: 'manual' });
  return r.status;
}

async function waitForFile(dir, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const done = readdirSync(dir).filter((f) => !f.endsWith('.crdownload'));
    if (done.length > 0) return join(dir, done[0]);
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
}

// Keeps `count` connections from 127.0.0.2 open, a byte into each every 200 ms, and opens a new
// one for each the server closes. Counts the refusals ("429": past that address's share).
function trickle(base, count) {
  const { hostname, port } = new URL(base);
  const sockets = new Set();
  let refused = 0;
  let stopped = false;
  const open = () => {
    if (stopped) return;
    const s = connect({ host: hostname, port: Number(port), localAddress: '127.0.0.2' });
    sockets.add(s);
    s.once('data', (d) => { if (d.toString('latin1').startsWith('HTTP/1.1 429')) refused++; });
    s.on('error', () => {});
    s.on('close', () => { sockets.delete(s); setTimeout(open, 20); });
  };
  for (let i = 0; i < count; i++) open();
  const timer = setInterval(() => { for (const s of sockets) if (s.writable) s.write('G'); }, 200);
  return {
    refused: () => refused,
    stop() { stopped = true; clearInterval(timer); for (const s of sockets) s.destroy(); },
  };
}

const dir = mkdtempSync(join(tmpdir(), 'velmora-web-'));
writeFileSync(join(dir, 'token'), TOKEN + '\n', { mode: 0o600 });
let hq;
let browser;
let trickler;
try {
  hq = await startServer(dir);
  const { base, uploadPort } = hq;
  await upload(uploadPort, 'D-KAAA', 'sig-alpha', 10);

  // Without the token: 401 for the page, the API and the files; a wrong one is no better.
  check(await status(base + '/') === 401, 'the list page without a token is 401');
  check(await status(base + '/api/uploads') === 401, 'the API without a token is 401');
  check(await status(base + '/upload/1/file.tab') === 401, 'a download without a token is 401');
  check(await status(base + '/api/uploads', { Authorization: 'Bearer wrong' }) === 401, 'a wrong token is 401');
  check(await status(base + '/api/uploads', { Authorization: 'Bearer ' + TOKEN }) === 200, 'the API with the token is 200');

  trickler = trickle(base, 70);
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + join(dir, 'profile'),
    '--window-size=1100,900'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromiumPath, args, headless: true, protocolTimeout: 60000 });
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 1000 });
  const dialogs = [];
  page.on('dialog', async (d) => {
    dialogs.push(d.message());
    await d.dismiss();
  });
  const consoleErrors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });

  const first = await page.goto(base + '/');
  check(first.status() === 401, 'the browser without a session gets 401 and the login form');
  check(/script-src 'self'/.test(first.headers()['content-security-policy'] || ''), 'the page carries the policy without inline script');
  consoleErrors.length = 0;  // the 401 of the login form was meant
  await page.type('input[name=token]', TOKEN);
  await Promise.all([page.waitForNavigation(), page.click('form.login button')]);
  check(page.url() === base + '/', 'signing in leads to the list');
  const cookies = await page.cookies();
  const session = cookies.find((c) => c.name === 'velmora_session');
  check(session && session.httpOnly && session.sameSite === 'Strict', 'the session cookie is HttpOnly and SameSite=Strict');
  const rows = () => page.$$eval('#uploads tbody tr', (trs) => trs.length);
  check(await rows() === 1, 'the list shows the first upload');

  // The second flight arrives while the page is open; the page must not reload for it.
  await page.evaluate(() => { window.velmoraStillHere = true; });
  await upload(uploadPort, HOSTILE, 'sig-beta', 25);
  let appeared = true;
  try {
    await page.waitForFunction(() => document.querySelectorAll('#uploads tbody tr').length === 2, { timeout: 15000 });
  } catch (e) {
    appeared = false;
  }
  check(appeared, 'the second upload appears in the open list');
  check(await page.evaluate(() => window.velmoraStillHere === true), 'without a reload');
  const newest = await page.$eval('#uploads tbody tr:first-child td.pilot', (td) => td.textContent);
  check(newest === HOSTILE, 'newest first, and the hostile pilot ID shows as text');
  check(await page.$$eval('#uploads tbody script', (s) => s.length) === 0, 'no script element came with it');
  if (shots) await page.screenshot({ path: join(shots, 'hq-list.png') });

  // The upload page of the hostile upload, reached by its link.
  await Promise.all([page.waitForNavigation(), page.click('#uploads tbody tr:first-child td.pilot a')]);
  check(/\/upload\/2$/.test(page.url()), 'the row leads to its upload page');
  check(await page.$eval('#pilot', (e) => e.textContent) === HOSTILE, 'the upload page shows the pilot ID as text');
  await page.waitForFunction(() => { const i = document.getElementById('plot'); return i && i.complete; }, { timeout: 15000 });
  const size = await page.$eval('#plot', (i) => [i.naturalWidth, i.naturalHeight]);
  check(size[0] === 820 && size[1] === 580, `the plot image loads at the canvas size (${size.join(' x ')})`);
  check(await page.$$eval('#rows tbody tr', (trs) => trs.length) > 0, 'the data table has rows');
  if (shots) await page.screenshot({ path: join(shots, 'hq-upload.png') });

  // The TAB download, through the browser with its session, against the stored file.
  const downloads = join(dir, 'downloads');
  mkdirSync(downloads);
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const fileName = await page.$eval('#tab', (a) => a.getAttribute('download'));
  await page.click('#tab');
  const got = await waitForFile(downloads, 15000);
  const stored = join(dir, 'uploads', fileName);
  check(got !== null && existsSync(stored) && Buffer.compare(readFileSync(got), readFileSync(stored)) === 0,
    'the downloaded TAB file is the stored file byte for byte');

  check(trickler.refused() > 0, `the trickling address was held to its share (${trickler.refused()} refusals)`);
  check(dialogs.length === 0, 'no dialog opened' + (dialogs.length ? ': ' + dialogs.join(', ') : ''));
  check(consoleErrors.length === 0, 'no errors in the console' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (e) {
  console.log('FAIL ' + (e && e.stack ? e.stack : e));
  failures++;
} finally {
  if (trickler) trickler.stop();
  if (browser) await browser.close();
  if (hq) hq.server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
console.log(failures === 0 ? 'all checks passed' : failures + ' check(s) failed');
process.exit(failures === 0 ? 0 : 1);
