// Runs a real ombrel-service for browser tests: a temporary HOME, a private
// runtime folder, free loopback ports, and the LAN web server serving the
// built UI (dist_ui beside the binary). Also starts headless Chromium.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';

export function serviceBinary(): string {
  const bin = process.env.OMBREL_SERVICE_BIN;
  if (!bin || !existsSync(bin)) throw new Error(`OMBREL_SERVICE_BIN must name the built ombrel-service (got ${bin ?? 'nothing'})`);
  if (!existsSync(join(dirname(bin), 'dist_ui', 'index.html')))
    throw new Error(`no built UI beside ${bin}: build the ombrel_ui target first`);
  return bin;
}

// A port is taken below the kernel's ephemeral range: a port from that range
// can be handed to some test's outgoing connection between this pick and the
// server's bind. Test programs run side by side, so each pick is reserved by
// a file naming this process, the same files the C++ tests' ports use.
const PORT_FILES = '/tmp/ombrel-test-ports';

function reservePort(port: number): boolean {
  mkdirSync(PORT_FILES, { recursive: true });
  const file = join(PORT_FILES, String(port));
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      writeFileSync(file, String(process.pid), { flag: 'wx' });
      return true;
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'EEXIST') return false;
    }
    const holder = Number(readFileSync(file, 'utf8').trim());
    if (holder > 0) {
      if (holder === process.pid) return false;
      try {
        process.kill(holder, 0);
        return false;
      } catch (e) {
        if ((e as NodeJS.ErrnoException).code === 'EPERM') return false;
      }
    }
    // The holder is gone: take the port over.
    rmSync(file, { force: true });
  }
  return false;
}

function bindable(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = createServer();
    s.once('error', () => resolve(false));
    // The LAN servers bind every interface.
    s.listen(port, '0.0.0.0', () => s.close(() => resolve(true)));
  });
}

export async function freePort(): Promise<number> {
  let ephemeralLow = 32768;
  try {
    ephemeralLow = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || ephemeralLow;
  } catch {
    // keep the usual range
  }
  const low = 10000;
  const high = ephemeralLow > low + 1000 ? ephemeralLow - 1 : 32767;
  for (let attempt = 0; attempt < 500; attempt++) {
    const port = low + Math.floor(Math.random() * (high - low + 1));
    if ((await bindable(port)) && reservePort(port)) return port;
  }
  throw new Error('no free port below the ephemeral range');
}

export async function waitFor<T>(what: string, probe: () => Promise<T | null | undefined | false>, timeoutMs = 20000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export class Service {
  readonly root = mkdtempSync(join(tmpdir(), 'ombrel-ui-e2e-'));
  core = 0;
  web = 0;
  private proc: ChildProcess | null = null;

  get home(): string {
    return join(this.root, 'home');
  }
  get dataDir(): string {
    return join(this.home, 'Documents', 'Ombrel', 'data');
  }
  get webUrl(): string {
    return `http://127.0.0.1:${this.web}`;
  }

  async start(): Promise<void> {
    const bin = serviceBinary();
    mkdirSync(this.dataDir, { recursive: true });
    mkdirSync(join(this.root, 'run'), { recursive: true, mode: 0o700 });
    this.core = await freePort();
    const mobile = await freePort();
    this.web = await freePort();
    writeFileSync(join(this.dataDir, 'server_ports.txt'), `${this.core}:${mobile}`);
    const env: NodeJS.ProcessEnv = {};
    for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('XDG_') && k !== 'HOME' && k !== 'TMPDIR' && k !== 'OMBREL_DB_PATH') env[k] = v;
    env.HOME = this.home;
    env.XDG_RUNTIME_DIR = join(this.root, 'run');
    env.TMPDIR = this.root;
    this.proc = spawn(bin, ['--child'], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    const log: string[] = [];
    this.proc.stdout?.on('data', (d: Buffer) => log.push(d.toString()));
    this.proc.stderr?.on('data', (d: Buffer) => log.push(d.toString()));
    // A server that ends on its own while a test runs says why, with its last words.
    this.proc.once('exit', (code, signal) => {
      if (this.proc) console.error(`ombrel-service ended (code ${code}, signal ${signal})\n${log.join('').slice(-20000)}`);
    });
    try {
      await waitFor('the core server', async () => (await fetch(`http://127.0.0.1:${this.core}/health`)).ok, 60000);
      const r = await this.post('/api/web-server/start', { port: this.web, allowControl: true });
      if (r.status !== 'success') throw new Error(`web server refused: ${JSON.stringify(r)}`);
      await waitFor('the web server', async () => (await fetch(`${this.webUrl}/health`)).ok, 20000);
    } catch (e) {
      throw new Error(`${String(e)}\n--- service output ---\n${log.join('')}`);
    }
  }

  /** A request to the loopback core server (no token needed there). */
  async post(path: string, body: unknown): Promise<Record<string, unknown>> {
    const r = await fetch(`http://127.0.0.1:${this.core}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    return (await r.json()) as Record<string, unknown>;
  }

  async get(path: string): Promise<unknown> {
    return (await fetch(`http://127.0.0.1:${this.core}${path}`)).json();
  }

  /** Ingests live values the way the engines do. */
  ingest(tags: Array<{ key: string; type?: string; value: string }>): Promise<Record<string, unknown>> {
    return this.post('/api/rtu-ingest', { tags });
  }

  async stop(): Promise<void> {
    const p = this.proc;
    this.proc = null;
    if (p?.pid) {
      const gone = new Promise<void>((r) => (p.exitCode !== null ? r() : p.once('exit', () => r())));
      try {
        process.kill(-p.pid, 'SIGTERM');
      } catch {
        /* already gone */
      }
      const t = setTimeout(() => {
        try {
          process.kill(-p.pid!, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }, 5000);
      await gone;
      clearTimeout(t);
    }
    rmSync(this.root, { recursive: true, force: true });
  }

  readDataFile(name: string): string {
    return readFileSync(join(this.dataDir, name), 'utf8');
  }
}

/** A route's reply that is not a success fails the setup with the reply. */
export async function postOk(service: Service, route: string, body: unknown): Promise<Record<string, unknown>> {
  const r = await service.post(route, body);
  if (r.status !== 'success') throw new Error(`${route} refused: ${JSON.stringify(r)}`);
  return r;
}

/** The server's live values of the tags, as the tag cache answers them. */
export async function tagValues(service: Service): Promise<Record<string, unknown>> {
  return ((await service.get('/api/tags/cache')) as { values?: Record<string, unknown> }).values ?? {};
}

/** Waits until the engine's reads make `polled` hold of the live values. */
export function waitForPolled(service: Service, polled: (values: Record<string, unknown>) => boolean, what = 'the engine polling the slave'): Promise<true> {
  return waitFor(what, async () => polled(await tagValues(service)), 40000);
}

/** A Modbus TCP link to a slave on loopback that gives up quickly, so a lost slave shows at once. */
export function slaveLink(port: number, extra: Record<string, string> = {}): Record<string, string> {
  return { ip: '127.0.0.1', port: String(port), ...extra, timeout: '300', retryCount: '1', frameDelay: '0' };
}

export interface Plant {
  /** The project's pages.spg. */
  pages?: unknown[];
  /** Settings posted to /api/configs after the project is opened (the links). */
  configs?: Record<string, unknown>;
  tags?: unknown[];
  /** Waits until this holds of the live values. */
  polled?: (values: Record<string, unknown>) => boolean;
}

/**
 * Project `name` in the service's home with its pages, made the server's
 * project; then its settings and tags posted, and the engine waited for.
 * Answers the project folder.
 */
export async function plantProject(service: Service, name: string, plant: Plant = {}): Promise<string> {
  const dir = join(service.home, 'Documents', 'Ombrel', 'projects', name);
  mkdirSync(dir, { recursive: true });
  if (plant.pages) writeFileSync(join(dir, 'pages.spg'), JSON.stringify(plant.pages));
  await postOk(service, '/api/configure-project', { path: dir });
  if (plant.configs) await postOk(service, '/api/configs', plant.configs);
  if (plant.tags) await postOk(service, '/api/tags', { tags: plant.tags });
  if (plant.polled) await waitForPolled(service, plant.polled);
  return dir;
}

/** Signs in on the service's LAN web server, as a browser on the network does, and waits for the application. */
export async function signInOnLan(page: Page, service: Service, userId = 'admin', password = 'mirt'): Promise<void> {
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill(userId);
  await page.locator('input[name=password]').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByTestId('footer').waitFor({ timeout: 15000 });
}

export function launchBrowser(): Promise<Browser> {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: run scripts/setup.sh`);
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-dev-shm-usage'],
  });
}

/** Where browser tests keep their screenshots (the build's artefact folder under ctest). */
/** Reads one point of the Modbus TCP slave on `port` with mbpoll (1-based reference): table 0 coils, 4 holding registers. */
export function readPoint(port: number, table: 0 | 4, ref: number): number {
  const out = execFileSync('mbpoll', ['-m', 'tcp', '-a', '1', '-p', String(port), '-1', '-t', String(table), '-r', String(ref), '-c', '1', '127.0.0.1'], { encoding: 'utf8', timeout: 10000 });
  const m = new RegExp(`\\[${ref}\\]:\\s*(-?\\d+)`).exec(out);
  if (!m) throw new Error(`mbpoll said: ${out}`);
  return Number(m[1]);
}

export function artefactDir(): string {
  const dir = process.env.OMBREL_UI_ARTEFACTS || join(tmpdir(), 'ombrel-ui-artefacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Modbus TCP slaves of the test tool, holding register r = r; stopped by closing their stdin. */
export class ModbusSlaves {
  private proc: ChildProcess | null = null;
  ports: number[] = [];

  /** `ports`: where to listen (a device coming back on its address); else free ports. */
  async start(count = 1, registers = 100, ports: readonly number[] = []): Promise<void> {
    const bin = process.env.OMBREL_MODBUS_SLAVE_TOOL;
    if (!bin || !existsSync(bin)) throw new Error(`OMBREL_MODBUS_SLAVE_TOOL must name the built modbus_slave_tool (got ${bin ?? 'nothing'})`);
    this.proc = spawn(bin, [String(count), String(registers), ...ports.map(String)], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    this.ports = await new Promise<number[]>((resolve, reject) => {
      this.proc!.once('error', reject);
      this.proc!.once('exit', (code) => reject(new Error(`modbus_slave_tool ended (${code})`)));
      this.proc!.stdout!.on('data', (d: Buffer) => {
        out += d.toString();
        if (out.includes('\n')) resolve(out.trim().split(/\s+/).map(Number));
      });
    });
  }

  stop(): void {
    this.proc?.stdin?.end();
    this.proc = null;
  }
}
