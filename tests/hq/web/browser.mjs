// velmora-hq's web page in a real browser: Debian's chromium driven by puppeteer-core.
// Two flights are uploaded with velmora-reduce, the second while the list is open; the list
// must show it without a reload, the upload page its chart, and the TAB download must be the
// stored file byte for byte. Without the token every page and API call is refused, and a
// hostile pilot ID stays text. The roster marks who sent what and who is missing; the office's
// decisions are taken through the page's forms, and the same forms posted from another origin
// fail. A restart keeps the session; the list resumes by itself. At 390 px nothing scrolls
// sideways.
// All along, another address keeps opening connections and trickling bytes into them, as
// many as it can: the browser is served all the same.
//
// Environment: VELMORA_HQ, VELMORA_REDUCE (the programs), VELMORA_FLIGHT (a simulator file),
// optionally VELMORA_SHOTS (a folder for screenshots of the list and an upload page).
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connect } from 'node:net';
import { check, finish, launchBrowser, run } from './harness.mjs';

const HOSTILE = '<script>alert(1)</script>';
const TOKEN = 'browser-test-token-5c1d0e9a7b';
const hqProgram = process.env.VELMORA_HQ;
const reduceProgram = process.env.VELMORA_REDUCE;
const flight = process.env.VELMORA_FLIGHT;
const shots = process.env.VELMORA_SHOTS;

function startServer(dir, extra = [], httpPort = '0') {
  return new Promise((resolve, reject) => {
    const server = spawn(hqProgram, ['--listen', '127.0.0.1', '--port', '0', '--dir', join(dir, 'uploads'), '--http', httpPort,
      '--http-token-file', join(dir, 'token'), ...extra], { stdio: ['ignore', 'inherit', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('velmora-hq did not report its ports: ' + out)), 10000);
    // The server logs to stderr.
    server.stderr.on('data', (d) => {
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

function stopServer(hq) {
  return new Promise((resolve) => {
    hq.server.removeAllListeners('exit');
    hq.server.on('exit', () => resolve());
    hq.server.kill('SIGTERM');
  });
}

// No sideways scrolling: the page is no wider than the window.
async function fitsWidth(page) {
  return page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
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
writeFileSync(join(dir, 'roster.csv'), 'pilot;name;competition_id;class;handicap;signature\r\n'
  + 'D-KAAA;"Berg, Anna";AB;Standard;100;sig-alpha\r\nD-KMIS;Mia Missing;MM;Club;;sig-m\r\n');
let hq;
let browser;
let trickler;
let forger;
try {
  hq = await startServer(dir, ['--roster', join(dir, 'roster.csv')]);
  const { base, uploadPort } = hq;
  await upload(uploadPort, 'D-KAAA', 'sig-alpha', 10);

  // Without the token: 401 for the page, the API and the files; a wrong one is no better.
  check(await status(base + '/') === 401, 'the list page without a token is 401');
  check(await status(base + '/api/uploads') === 401, 'the API without a token is 401');
  check(await status(base + '/upload/1/file.tab') === 401, 'a download without a token is 401');
  check(await status(base + '/api/uploads', { Authorization: 'Bearer wrong' }) === 401, 'a wrong token is 401');
  check(await status(base + '/api/uploads', { Authorization: 'Bearer ' + TOKEN }) === 200, 'the API with the token is 200');

  trickler = trickle(base, 70);
  browser = await launchBrowser(join(dir, 'profile'), ['--window-size=1100,900'], { protocolTimeout: 60000 });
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

  // Signing in from a deep link lands on it.
  const first = await page.goto(base + '/upload/1?ch=8');
  check(first.status() === 401, 'the browser without a session gets 401 and the login form');
  check(/script-src 'self'/.test(first.headers()['content-security-policy'] || ''), 'the page carries the policy without inline script');
  consoleErrors.length = 0;  // the 401 of the login form was meant
  await page.type('input[name=token]', TOKEN);
  await Promise.all([page.waitForNavigation(), page.click('form.login button')]);
  check(page.url() === base + '/upload/1?ch=8', 'signing in from a deep link lands on it (' + page.url() + ')');
  await page.goto(base + '/');
  const cookies = await page.cookies();
  const session = cookies.find((c) => c.name === 'velmora_session');
  check(session && session.httpOnly && session.sameSite === 'Strict', 'the session cookie is HttpOnly and SameSite=Strict');
  const rows = () => page.$$eval('#uploads tbody tr', (trs) => trs.length);
  check(await rows() === 1, 'the list shows the first upload');
  check(await page.$eval('#uploads tbody tr td.sig', (td) => td.textContent) === 'matches',
    'the signature the roster expects says "matches"');
  check(await page.$eval('#uploads tbody tr td.pilot .who', (e) => e.textContent) === 'Berg, Anna \u00B7 AB',
    'the roster\'s name and competition ID stand beside the pilot ID');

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
  const newest = await page.$eval('#uploads tbody tr:first-child td.pilot a', (a) => a.textContent);
  check(newest === HOSTILE, 'newest first, and the hostile pilot ID shows as text');
  check(await page.$$eval('#uploads tbody script', (s) => s.length) === 0, 'no script element came with it');
  check(await page.$eval('#uploads tbody tr:first-child td.pilot .stranger', (e) => e.textContent) === 'not in the roster',
    'a pilot ID the roster does not have is marked "not in the roster"');
  check(await page.$eval('#uploads tbody tr:first-child td.sig', (td) => td.textContent) === 'given',
    'without an expected signature the column says "given"');
  check(/^live, checked \d\d:\d\d:\d\d UTC$/.test(await page.$eval('#live', (e) => e.textContent)),
    'the live line names its zone: ' + await page.$eval('#live', (e) => e.textContent));
  if (shots) await page.screenshot({ path: join(shots, 'hq-list.png') });

  // Who has not uploaded yet.
  await page.goto(base + '/roster?view=missing');
  const missing = await page.$$eval('#roster tbody td.pilot', (tds) => tds.map((t) => t.textContent));
  check(missing.length === 1 && missing[0] === 'D-KMIS', 'the "not yet uploaded" view lists the one missing pilot: ' + missing);
  // A roster with a bad line changes nothing and says which line.
  const badRoster = join(dir, 'bad.csv');
  writeFileSync(badRoster, 'pilot,name\nD-KAAA,Anna\nD-KBAD,=cmd|\' /C calc\'!A0\n');
  const [input] = await page.$$('input[name=roster]');
  await input.uploadFile(badRoster);
  await Promise.all([page.waitForNavigation(), page.click('form.roster button')]);
  const refused = await page.$eval('#message', (e) => e.textContent).catch(async () => 'no message: ' + (await page.$eval('h1', (h) => h.textContent)));
  check(/nothing changed/.test(refused) && /line 3/.test(refused) && /formula/.test(refused),
    'a formula-looking cell refuses the roster, naming the line: ' + refused);
  consoleErrors.length = 0;  // the 422 was meant
  check((await page.$$eval('#roster tbody tr', (trs) => trs.length)) === 2, 'the roster is unchanged');
  const goodRoster = join(dir, 'good.csv');
  writeFileSync(goodRoster, 'pilot,name,competition_id\nD-KAAA,Anna Berg,AB\nD-KMIS,Mia,MM\nD-KNEW,Nils,NN\n');
  const [input2] = await page.$$('input[name=roster]');
  await input2.uploadFile(goodRoster);
  await Promise.all([page.waitForNavigation(), page.click('form.roster button')]);
  check((await page.$$eval('#roster tbody tr', (trs) => trs.length)) === 3, 'a sound roster from the page replaces it');

  // The upload page of the hostile upload, reached by its link.
  await page.goto(base + '/');
  await Promise.all([page.waitForNavigation(), page.click('#uploads tbody tr:first-child td.pilot a')]);
  check(/\/upload\/2$/.test(page.url()), 'the row leads to its upload page');
  check(await page.$eval('#pilot', (e) => e.textContent) === HOSTILE, 'the upload page shows the pilot ID as text');
  await page.waitForFunction(() => Number((document.getElementById('chart') || {}).dataset?.ready || 0) > 0, { timeout: 15000 });
  check(await page.$$eval('#chart canvas', (c) => c.length) === 1, 'the chart is drawn in the browser');
  const legend = await page.$$eval('#chart .u-legend .u-series .u-label', (ls) => ls.map((l) => l.textContent));
  check(legend.includes('MSL (ft)') && legend.includes('Kias (kn)'), 'the legend names the channels with their units: ' + legend);
  // The example flight has no zulu time: its rows' times are elapsed seconds.
  check(legend[0] === 'Elapsed time', 'the rows\' times the client sent make the time axis: ' + legend[0]);
  // Zoom: a drag across the chart draws it anew, narrower; a double click shows everything again.
  const over = await page.$('#chart .u-over');
  const box = await over.boundingBox();
  const picture = () => page.$eval('#chart canvas', (c) => c.toDataURL());
  const full = await picture();
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await new Promise((r) => setTimeout(r, 200));
  check(await picture() !== full, 'dragging across the chart zooms in');
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { clickCount: 2 });
  await new Promise((r) => setTimeout(r, 200));
  check(await picture() === full, 'a double click shows the whole flight again');
  const png = await page.evaluate(async (href) => {
    const r = await fetch(href);
    const b = await createImageBitmap(await r.blob());
    return [b.width, b.height];
  }, await page.$eval('#png', (a) => a.getAttribute('href')));
  check(png[0] === 820 && png[1] === 580, `the server's picture stays, at the canvas size (${png.join(' x ')})`);
  check(await page.$$eval('#rows tbody tr', (trs) => trs.length) > 0, 'the data table has rows');
  if (shots) await page.screenshot({ path: join(shots, 'hq-upload.png') });

  // The data table's pages: the jump to a page by its number opens it with the table in view.
  await page.goto(base + '/upload/1');
  if (await page.$('form.jump')) {
    await page.$eval('form.jump input[name=page]', (i) => { i.value = '2'; });
    await Promise.all([page.waitForNavigation(), page.click('form.jump button')]);
    await page.waitForFunction(() => Number(document.getElementById('chart').dataset.ready || 0) > 0);
    const view = await page.evaluate(() => {
      const r = document.getElementById('rows').getBoundingClientRect();
      const bottom = window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2;
      return { url: location.href, top: r.top, scrolled: window.scrollY, bottom };
    });
    // At the top of the window, or as far up as a short last page can come.
    check(/page=2/.test(view.url) && view.scrolled > 0 && view.top >= -5 && (view.top < 100 || view.bottom),
      'a jump to page 2 of the data opens it with the table in view: ' + JSON.stringify(view));
  } else {
    check(false, 'the upload has a second page of data to jump to');
  }

  // A click on a column header sorts by it; another turns the order round.
  await page.goto(base + '/');
  const pilots = () => page.$$eval('#uploads tbody td.pilot a', (as) => as.map((a) => a.textContent));
  await Promise.all([page.waitForNavigation(), page.click('#uploads thead th:nth-child(2) a')]);
  const ascending = await pilots();
  await Promise.all([page.waitForNavigation(), page.click('#uploads thead th:nth-child(2) a')]);
  const descending = await pilots();
  check(ascending[0] === HOSTILE && descending[0] === 'D-KAAA' && /sort=pilot/.test(page.url()),
    'the Pilot header sorts the list both ways: ' + ascending.join(' ') + ' / ' + descending.join(' '));

  // Decisions through the page's forms, with their history.
  await page.goto(base + '/upload/1');
  await page.type('section.decisions input[name=reason]', 'outside the task area');
  await Promise.all([page.waitForNavigation(), page.click('#mark-invalid')]);
  check(/invalid/.test(await page.$eval('#state', (e) => e.textContent)), 'the upload is marked invalid');
  const history = await page.$$eval('#history li', (ls) => ls.map((l) => l.textContent));
  check(history.length === 1 && /marked invalid: outside the task area/.test(history[0]) && /UTC/.test(history[0]),
    'the history shows the decision with its time: ' + history);
  const api = async (path) => (await fetch(base + path, { headers: { Authorization: 'Bearer ' + TOKEN } })).json();
  let last = await api('/api/uploads?view=last');
  check(last.uploads.every((u) => u.id !== 1), 'the invalid upload no longer counts for its pilot');
  await Promise.all([page.waitForNavigation(), page.click('#undo-invalid')]);
  await Promise.all([page.waitForNavigation(), page.click('#make-counts')]);
  check(await page.$$eval('#history li', (ls) => ls.length) === 3, 'undo and "counts" join the history');
  last = await api('/api/uploads?view=last');
  check(last.uploads.some((u) => u.id === 1 && u.counts && u.chosen), 'the chosen upload is the one that counts');

  // The same form posted by a page of another origin is refused, and nothing changes.
  forger = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><form id="f" method="post" action="' + base + '/upload/1/decide">'
      + '<input name="decision" value="invalid"><input name="reason" value="forged"></form>'
      + '<script>document.getElementById("f").submit()</script>');
  });
  await new Promise((r) => forger.listen(0, '127.0.0.1', r));
  const forged = await browser.newPage();
  let forgedStatus = 0;
  forged.on('response', (r) => { if (r.url().endsWith('/upload/1/decide')) forgedStatus = r.status(); });
  await forged.goto('http://127.0.0.1:' + forger.address().port + '/');
  await forged.waitForFunction(() => location.pathname.endsWith('/decide'), { timeout: 10000 }).catch(() => {});
  await new Promise((r) => setTimeout(r, 300));
  check(forgedStatus === 403 || forgedStatus === 401, 'a form posted from another origin is refused (' + forgedStatus + ')');
  await forged.close();
  const after = await api('/api/uploads/1');
  check(!after.invalid && after.decisions.length === 3, 'and nothing changed');
  consoleErrors.length = 0;  // the forged page's refusal was meant

  // A phone's width: nothing scrolls sideways.
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  for (const [path, name] of [['/', 'list'], ['/roster', 'roster'], ['/results', 'results'], ['/upload/1', 'upload']]) {
    await page.goto(base + path);
    if (name === 'upload') await page.waitForFunction(() => Number(document.getElementById('chart').dataset.ready || 0) > 0);
    check(await fitsWidth(page), `the ${name} page fits 390 px without sideways scrolling`);
    if (shots) await page.screenshot({ path: join(shots, `hq-${name}-phone.png`), fullPage: true });
  }
  await page.setViewport({ width: 1100, height: 1000 });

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

  // A restart keeps the session: the open list resumes without a new sign-in, and its live
  // line now tells the contest's zone.
  await page.goto(base + '/');
  const httpPort = new URL(base).port;
  await stopServer(hq);
  hq = await startServer(dir, ['--time-zone', 'Europe/Berlin'], httpPort);
  const restarted = Date.now();
  await upload(hq.uploadPort, 'D-KMIS', 'sig-m', 100);
  let resumed = true;
  try {
    await page.waitForFunction(() => document.querySelectorAll('#uploads tbody tr').length === 3, { timeout: 15000 });
  } catch (e) {
    resumed = false;
  }
  check(resumed && Date.now() > restarted, 'after a restart the open list shows a new upload without a new sign-in');
  consoleErrors.length = 0;  // the requests that failed while the server was down were meant
  await page.reload();
  check(/Arrival \((CET|CEST)\)/.test(await page.$eval('#uploads thead', (e) => e.textContent)), 'the list names its zone');
  await page.waitForFunction(() => /^live, checked/.test(document.getElementById('live').textContent), { timeout: 10000 });
  check(/^live, checked \d\d:\d\d:\d\d (CET|CEST)$/.test(await page.$eval('#live', (e) => e.textContent)),
    'the live line is in the contest zone: ' + await page.$eval('#live', (e) => e.textContent));
  await Promise.all([page.waitForNavigation(), page.click('form.logout button')]);
  check(await status(base + '/api/latest', { Cookie: 'velmora_session=' + session.value }) === 401,
    '"Sign out" ends the session for every browser that carries it');

  check(trickler.refused() > 0, `the trickling address was held to its share (${trickler.refused()} refusals)`);
  check(dialogs.length === 0, 'no dialog opened' + (dialogs.length ? ': ' + dialogs.join(', ') : ''));
  check(consoleErrors.length === 0, 'no errors in the console' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (e) {
  check(false, e && e.stack ? e.stack : e);
} finally {
  if (trickler) trickler.stop();
  if (browser) await browser.close();
  if (forger) forger.close();
  if (hq) hq.server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
finish();
