// First load of the UI in headless Chromium, subject against baseline:
// time to the sign-in screen, time from submitting the sign-in to the first
// page drawn, and the gzip size of the scripts fetched before the sign-in
// screen shows. One real ombrel-service answers the API; the UI files of
// subject or baseline are served from their build folders by request
// interception, so both run against the same server and the same project.
//
//   OMBREL_SERVICE_BIN=<build>/ombrel-service node bench/firstload.mjs
//     [--runs=5] [--baseline-ref=610e1e6] [--subject-ref=REF] [--no-build]
//     [--screenshots=DIR]   (the sign-in screen and first page of the last runs)
//
// Subject: ui/dist (rebuilt when missing or older than the sources, unless
// --no-build), or the UI of --subject-ref. Baseline: the UI of
// --baseline-ref, built into a temporary folder. Runs alternate ABBA, each in
// a fresh browser context (cold cache), after one unrecorded warm-up of each.
// Goal: first-load scripts of the subject at most 0.60 of the baseline
// (median of the ratios); the process exits 1 when it is missed (2 when the
// benchmark itself fails). The times are reported against "no slower than
// 1.10x" for information only.
import { execFileSync, execSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { gzipSync } from 'node:zlib';
import { runnerImport } from 'vite';
import { parseFlags, stats, verdict } from './benchKit.mjs';

const SCRIPT_GOAL = 0.6;
const TIME_GOAL = 1.1;
const ui = new URL('..', import.meta.url).pathname.replace(/\/$/, '');
const repo = join(ui, '..');

const flags = parseFlags(['runs', 'baseline-ref', 'subject-ref', 'no-build', 'screenshots'], { text: true });
const runs = Math.max(1, Number(flags.runs ?? 5) | 0);
const baselineRef = flags['baseline-ref'] ?? '610e1e6';
const subjectRef = flags['subject-ref'];
const skipBuild = flags['no-build'] === 'true';
const shots = flags.screenshots;

// The e2e harness starts the service exactly as the browser tests do.
const { module: harness } = await runnerImport(join(ui, 'e2e', 'harness.ts'), { configFile: false, root: ui, logLevel: 'warn' });
const { Service, launchBrowser, serviceBinary } = harness;
// Before the builds: a missing server binary should not cost their time.
try {
  serviceBinary();
} catch (e) {
  console.error(e.message);
  process.exit(2);
}

const temp = mkdtempSync(join(tmpdir(), 'ombrel-ui-firstload-'));

function newestSource(dir) {
  let t = 0;
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    t = Math.max(t, e.isDirectory() ? newestSource(p) : statSync(p).mtimeMs);
  }
  return t;
}

// Loading the harness through Vite sets NODE_ENV=development in this process;
// a build that inherited it would bundle the development React.
const buildEnv = { ...process.env, NODE_ENV: 'production' };

function viteBuild(root, outDir) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '--outDir', outDir, '--emptyOutDir'], { cwd: root, env: buildEnv, stdio: ['ignore', 'ignore', 'inherit'] });
}

/** The UI of a git ref, built into the temporary folder. */
function buildRef(ref, name) {
  const src = join(temp, name);
  mkdirSync(src);
  execSync(`git -C ${JSON.stringify(repo)} archive ${JSON.stringify(ref)} ui | tar -x -C ${JSON.stringify(src)}`, { stdio: ['ignore', 'ignore', 'inherit'] });
  symlinkSync(join(ui, 'node_modules'), join(src, 'ui', 'node_modules'));
  const out = join(temp, `${name}-dist`);
  viteBuild(join(src, 'ui'), out);
  return out;
}

function subjectDist() {
  if (subjectRef) return buildRef(subjectRef, 'subject');
  const dist = join(ui, 'dist');
  const built = existsSync(join(dist, 'index.html')) ? statSync(join(dist, 'index.html')).mtimeMs : 0;
  const sources = Math.max(newestSource(join(ui, 'src')), ...['index.html', 'vite.config.ts', 'package.json'].map((f) => statSync(join(ui, f)).mtimeMs));
  if (!skipBuild && built < sources) viteBuild(ui, dist);
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built UI in ${dist}`);
  return dist;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg', '.wav': 'audio/wav', '.json': 'application/json' };

/** A first page with a few components of different groups, so the canvas has something to draw. */
function projectPages() {
  const types = ['ValueBox', 'LampDome', 'Switch', 'ValueBox', 'LampDome', 'Switch'];
  const components = types.map((type, i) => ({ id: `comp_bench_${i}`, type, x: 100 + (i % 3) * 300, y: 100 + Math.floor(i / 3) * 250, tags: {}, style: {} }));
  return JSON.stringify([{ id: 'page_bench', name: 'Bench', components }]);
}

// Each mark is taken in the page itself, as epoch milliseconds, so neither the
// driver's polling nor a reload between the marks skews the times.
const MARKS = () => {
  const now = () => performance.timeOrigin + performance.now();
  const marks = (window.__firstload = { start: performance.timeOrigin });
  const visible = (sel) => {
    const el = document.querySelector(sel);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const check = () => {
    // The frame after the element appears is the one that shows it.
    if (!marks.signin && !marks.signinSeen && visible('form.signin-box input[name=password]')) {
      marks.signinSeen = true;
      requestAnimationFrame(() => (marks.signin = now()));
    }
    if (marks.submit && !marks.canvas && !marks.canvasSeen && visible('[data-testid=page-canvas] canvas')) {
      marks.canvasSeen = true;
      requestAnimationFrame(() => (marks.canvas = now()));
    }
  };
  document.addEventListener('submit', () => (marks.submit = now()), true);
  new MutationObserver(check).observe(document, { subtree: true, childList: true, attributes: true });
};

async function measure(browser, service, dist, shot) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  // Script path -> [gzip bytes, epoch ms of the request]; the ones asked for before the sign-in screen showed count.
  const scripts = new Map();
  await context.route(`${service.webUrl}/**`, async (route) => {
    const url = new URL(route.request().url());
    const path = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    const file = normalize(join(dist, path));
    const isStatic = path.endsWith('.html') || path.startsWith('/assets/');
    if (!isStatic && !(file.startsWith(dist) && existsSync(file) && statSync(file).isFile())) return route.continue();
    if (!file.startsWith(dist) || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const body = readFileSync(file);
    if (extname(file) === '.js' && !scripts.has(path)) scripts.set(path, [gzipSync(body).length, Date.now()]);
    return route.fulfill({ status: 200, body, headers: { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' } });
  });
  await context.addInitScript(MARKS);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.goto(`${service.webUrl}/index.html`, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__firstload?.signin, null, { timeout: 30000, polling: 50 });
    if (shot) await page.screenshot({ path: `${shot}-signin.png` });
    await page.locator('input[name=userId]').fill('admin');
    await page.locator('input[name=password]').fill('mirt');
    await page.locator('form.signin-box button[type=submit]').click();
    await page.waitForFunction(() => window.__firstload?.canvas, null, { timeout: 30000, polling: 50 });
    const m = await page.evaluate(() => window.__firstload);
    if (shot) await page.screenshot({ path: `${shot}-first-page.png` });
    if (problems.length) throw new Error(`the page failed: ${problems.join('; ')}`);
    const first = [...scripts.values()].filter(([, at]) => at <= m.signin);
    return {
      signin: m.signin - m.start,
      firstPage: m.canvas - m.submit,
      scripts: first.reduce((sum, [bytes]) => sum + bytes, 0),
      files: first.length,
    };
  } finally {
    await context.close();
  }
}

let service;
let browser;
try {
  console.log(`building: subject ${subjectRef ? `ref ${subjectRef}` : 'ui/dist'}, baseline ref ${baselineRef}`);
  const dists = { subject: subjectDist(), baseline: buildRef(baselineRef, 'baseline') };

  service = new Service();
  await service.start();
  // The first page comes from the server's current project, as a LAN browser reads it.
  const project = join(service.home, 'Documents', 'Ombrel', 'projects', 'default_project');
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, 'pages.spg'), projectPages());
  browser = await launchBrowser();

  for (const which of ['subject', 'baseline']) await measure(browser, service, dists[which]);
  const results = { subject: [], baseline: [] };
  for (let i = 0; i < runs; i++) {
    for (const which of i % 2 === 0 ? ['subject', 'baseline'] : ['baseline', 'subject']) {
      const shot = shots && i >= runs - 2 ? join(shots, which) : undefined;
      if (shot) mkdirSync(shots, { recursive: true });
      const r = await measure(browser, service, dists[which], shot);
      results[which].push(r);
      console.log(`run ${i + 1} ${which.padEnd(8)} sign-in ${r.signin.toFixed(0)} ms, first page ${r.firstPage.toFixed(0)} ms, scripts ${r.scripts} B gzip (${r.files} files)`);
    }
  }

  const metrics = [
    ['sign-in screen (ms)', 'signin', 0, TIME_GOAL],
    ['first page after sign-in (ms)', 'firstPage', 0, TIME_GOAL],
    ['first-load scripts (B gzip)', 'scripts', 0, SCRIPT_GOAL],
  ];
  const fmt = (v, d) => v.toFixed(d).padStart(10);
  console.log(`\n${runs} runs each, ABBA, fresh browser context per run`);
  console.log(`${'metric'.padEnd(32)}${''.padEnd(10)}${'min'.padStart(10)}${'median'.padStart(10)}${'max'.padStart(10)}`);
  const verdicts = {};
  for (const [label, key, digits, goal] of metrics) {
    const s = stats(results.subject.map((r) => r[key]));
    const b = stats(results.baseline.map((r) => r[key]));
    const ratio = stats(results.subject.map((r, i) => r[key] / results.baseline[i][key]));
    console.log(`${label.padEnd(32)}${'subject'.padStart(10)}${fmt(s.min, digits)}${fmt(s.median, digits)}${fmt(s.max, digits)}`);
    console.log(`${''.padEnd(32)}${'baseline'.padStart(10)}${fmt(b.min, digits)}${fmt(b.median, digits)}${fmt(b.max, digits)}`);
    console.log(`${''.padEnd(32)}${'ratio'.padStart(10)}${fmt(ratio.min, 3)}${fmt(ratio.median, 3)}${fmt(ratio.max, 3)}`);
    verdicts[key] = { goal, median: ratio.median, met: ratio.median <= goal };
  }
  console.log('');
  for (const key of ['signin', 'firstPage']) {
    const v = verdicts[key];
    console.log(`${key === 'signin' ? 'sign-in screen' : 'first page'}: goal no slower than ${TIME_GOAL.toFixed(2)}x baseline (information only, does not set the exit code): median ratio ${v.median.toFixed(3)} -> ${v.met ? 'met' : 'missed'}`);
  }
  const v = verdicts.scripts;
  console.log(`first-load scripts: goal median ratio <= ${SCRIPT_GOAL.toFixed(2)} (sets the exit code): ${v.median.toFixed(3)} -> ${verdict(v.met)}`);
  process.exitCode = v.met ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  await service?.stop();
  rmSync(temp, { recursive: true, force: true });
}
