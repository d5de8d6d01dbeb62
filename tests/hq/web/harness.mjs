// What the browser checks share: their pass/fail lines and exit code, running a program with
// a deadline, and Debian's chromium started headless on a profile of its own.
//
// Environment: optionally VELMORA_CHROMIUM (the browser, /usr/bin/chromium by default).
import { spawn } from 'node:child_process';
import puppeteer from 'puppeteer-core';

let failures = 0;

export function check(condition, what) {
  console.log((condition ? 'ok   ' : 'FAIL ') + what);
  if (!condition) failures++;
}

// The program's exit code and everything it wrote; killed once `timeoutMs` has passed.
export function run(program, args, timeoutMs) {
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

// No first-run, sync or update traffic: the browser talks to velmora-hq alone.
export function launchBrowser(profileDir, extraArgs = [], options = {}) {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profileDir, ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.VELMORA_CHROMIUM || '/usr/bin/chromium', args, headless: true,
    ...options });
}

// The summary line, then the exit code: 0 only when every check passed.
export function finish() {
  console.log(failures === 0 ? 'all checks passed' : failures + ' check(s) failed');
  process.exit(failures === 0 ? 0 : 1);
}
