// Network namespaces for browser tests that broadcast (BACnet Who-Is): a
// device namespace and a server namespace joined by a veth pair on
// 10.77.0.0/24 (device .1, server .2), so no broadcast of a test reaches the
// machine's real network. The server runs inside its namespace; its loopback
// ports are forwarded to the same ports on this namespace's loopback, so the
// browser and the test reach it as if it ran here. Names carry the process
// id; everything is removed by close(), also after a failed test.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Service } from './harness';

const IP = '/usr/sbin/ip';
export const DEVICE_IP = '10.77.0.1';
export const SERVER_IP = '10.77.0.2';

const ip = (...args: string[]) => execFileSync(IP, args, { stdio: ['ignore', 'ignore', 'pipe'] });

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export class NetnsPair {
  readonly device: string;
  readonly server: string;
  private children: ChildProcess[] = [];
  private wrapperDir: string | null = null;

  constructor() {
    NetnsPair.removeAbandoned();
    const tag = String(process.pid);
    this.device = `ombrel-ud-${tag}`;
    this.server = `ombrel-us-${tag}`;
    const vd = `oud${tag}`.slice(0, 15);
    const vs = `ous${tag}`.slice(0, 15);
    ip('netns', 'add', this.device);
    ip('netns', 'add', this.server);
    ip('link', 'add', vd, 'netns', this.device, 'type', 'veth', 'peer', 'name', vs, 'netns', this.server);
    ip('-n', this.device, 'addr', 'add', `${DEVICE_IP}/24`, 'dev', vd);
    ip('-n', this.server, 'addr', 'add', `${SERVER_IP}/24`, 'dev', vs);
    for (const [ns, dev] of [[this.device, vd], [this.server, vs]]) {
      ip('-n', ns, 'link', 'set', dev, 'up');
      ip('-n', ns, 'link', 'set', 'lo', 'up');
      // The global broadcast (255.255.255.255) leaves through the veth.
      ip('-n', ns, 'route', 'add', 'default', 'dev', dev);
    }
  }

  /** Namespaces left by a test process that died before its clean-up. */
  static removeAbandoned(): void {
    if (!existsSync('/var/run/netns')) return;
    for (const name of readdirSync('/var/run/netns')) {
      const m = /^ombrel-u[ds]-(\d+)$/.exec(name);
      if (m && !alive(Number(m[1]))) {
        try {
          ip('netns', 'del', name);
        } catch {
          /* gone meanwhile */
        }
      }
    }
  }

  /** Starts a process inside a namespace; it is killed by close(). */
  run(ns: string, argv: string[], opts: { onOutput?: (s: string) => void } = {}): ChildProcess {
    const p = spawn(IP, ['netns', 'exec', ns, ...argv], { stdio: ['ignore', 'pipe', 'pipe'] });
    p.stdout?.on('data', (d: Buffer) => opts.onOutput?.(d.toString()));
    p.stderr?.on('data', (d: Buffer) => opts.onOutput?.(d.toString()));
    this.children.push(p);
    return p;
  }

  /**
   * Starts the service inside the server namespace: the harness starts a
   * wrapper that enters the namespace, and the core and web ports are
   * forwarded here as soon as the harness has chosen them.
   */
  async startService(service: Service): Promise<void> {
    const real = process.env.OMBREL_SERVICE_BIN;
    if (!real) throw new Error('OMBREL_SERVICE_BIN is not set');
    this.wrapperDir = mkdtempSync(join(tmpdir(), 'ombrel-netns-bin-'));
    const wrapper = join(this.wrapperDir, 'ombrel-service');
    writeFileSync(wrapper, `#!/bin/sh\nexec ${IP} netns exec ${this.server} ${real} "$@"\n`, { mode: 0o755 });
    symlinkSync(join(dirname(real), 'dist_ui'), join(this.wrapperDir, 'dist_ui'));
    process.env.OMBREL_SERVICE_BIN = wrapper;
    try {
      const started = service.start();
      while (service.web === 0) await new Promise((r) => setTimeout(r, 20));
      for (const port of [service.core, service.web]) this.forward(port);
      await started;
    } finally {
      process.env.OMBREL_SERVICE_BIN = real;
    }
  }

  private forward(port: number): void {
    const p = spawn('socat', [`TCP-LISTEN:${port},bind=127.0.0.1,reuseaddr,fork`, `EXEC:${IP} netns exec ${this.server} socat STDIO TCP\\:127.0.0.1\\:${port}`], {
      stdio: 'ignore',
    });
    this.children.push(p);
  }

  close(): void {
    for (const c of this.children) {
      try {
        c.kill('SIGKILL');
      } catch {
        /* already gone */
      }
    }
    this.children = [];
    for (const ns of [this.device, this.server]) {
      try {
        ip('netns', 'del', ns);
      } catch {
        /* already gone */
      }
    }
    if (this.wrapperDir) rmSync(this.wrapperDir, { recursive: true, force: true });
  }
}

/** The BACnet device emulator of the C++ tests, started in the device namespace. */
export async function startBacnetPeer(net: NetnsPair, deviceId: number): Promise<void> {
  const peer = join(dirname(new URL(import.meta.url).pathname), '..', '..', 'tests', 'bacnet', 'peer');
  if (!existsSync(join(peer, 'node_modules', '@bacnet-js', 'client'))) throw new Error(`BACnet peer not installed in ${peer}: run scripts/setup.sh`);
  let out = '';
  const p = net.run(net.device, ['node', join(peer, 'device.js'), '--device', String(deviceId), '--broadcast', '10.77.0.255'], { onOutput: (s) => (out += s) });
  const deadline = Date.now() + 10000;
  while (!out.includes('READY')) {
    if (p.exitCode !== null || Date.now() > deadline) throw new Error(`BACnet peer did not start: ${out}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
