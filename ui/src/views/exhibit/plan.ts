// What the exhibit view decides: which devices an open or close run handles
// in which order with which command and pause, how a run goes on past a
// failing device, how the status sweep asks every device at once, and how a
// device's answer becomes the status line shown beside it.
import type { ExhibitCall, ProbeResult, ProjectorErrors, ProjectorStatus, ProjectorTarget } from '../../api/exhibit';
import { t } from '../../messages';
import type { DeviceEntry } from './document';
import { parseScene } from './scene';

export type RunAction = 'open' | 'close';

export const MAX_DELAY_SEC = 600;
export const PROBE_TIMEOUT_MS = 1500;
export const ARTNET_REPEAT = 3;
export const STATUS_AFTER_RUN_MS = 3000;
export const STATUS_AFTER_DEVICE_MS = 2000;

/** What one device gets in a run: a command, nothing (a PC at close), or an error found before sending. */
export type DeviceStep = { kind: 'call'; call: ExhibitCall } | { kind: 'skip'; note: string } | { kind: 'error'; error: string };

export interface RunStep {
  entry: DeviceEntry;
  step: DeviceStep;
  /** Pause after this device before the next one. */
  waitMs: number;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v);
}

/** A number typed into a field; `fallback` when it is not one. */
function numberOf(v: unknown, fallback: number): number {
  if (typeof v === 'number') return Number.isFinite(v) ? v : fallback;
  const typed = text(v).trim();
  if (typed === '') return fallback;
  const n = Number(typed);
  return Number.isFinite(n) ? n : fallback;
}

/** Pause after a device: `delaySec` clamped to 0..600; not a number counts as 0. */
export function delayMs(entry: DeviceEntry): number {
  const s = numberOf(entry.delaySec, 0);
  return Math.round(Math.min(MAX_DELAY_SEC, Math.max(0, s)) * 1000);
}

export function takesPart(entry: DeviceEntry): boolean {
  return entry.enabled !== false && text(entry.host).trim() !== '';
}

type Target = { ok: true; target: ProjectorTarget } | { ok: false; error: string };

/** A projector's connection arguments; a port that is not a port number is refused rather than replaced by the default. */
function projectorTarget(entry: DeviceEntry): Target {
  const portText = text(entry.port).trim();
  let port: number | null = null;
  if (portText !== '') {
    const n = Number(portText);
    if (!/^\d+$/.test(portText) || n > 65535) return { ok: false, error: t('exhibit.badPort', portText) };
    port = n;
  }
  const password = text(entry.password);
  return { ok: true, target: { host: text(entry.host), port, password: password === '' ? null : password } };
}

/** The command of one device for an open or close. */
export function deviceStep(entry: DeviceEntry, action: RunAction): DeviceStep {
  switch (entry.type) {
    case 'projector': {
      const p = projectorTarget(entry);
      if (!p.ok) return { kind: 'error', error: p.error };
      return { kind: 'call', call: { command: 'exhibit_pjlink_power', args: { ...p.target, on: action === 'open' } } };
    }
    case 'pc': {
      if (action === 'close') return { kind: 'skip', note: t('exhibit.pcCloseNote') };
      const broadcast = text(entry.broadcast);
      return { kind: 'call', call: { command: 'exhibit_wol', args: { mac: text(entry.mac), broadcast: broadcast === '' ? null : broadcast, port: null } } };
    }
    case 'artnet': {
      const scene = parseScene(text(action === 'open' ? entry.openScene : entry.closeScene));
      if (!scene.ok) return { kind: 'error', error: scene.error };
      return {
        kind: 'call',
        call: { command: 'exhibit_artnet_send', args: { host: text(entry.host), universe: numberOf(entry.universe, 0), data: scene.levels, repeat: ARTNET_REPEAT } },
      };
    }
    default:
      return { kind: 'error', error: t('exhibit.unknownKind', text(entry.type)) };
  }
}

/**
 * The steps of a run: the taking-part devices in list order to open and in
 * reverse to close, each followed by its pause except the last; at close a
 * PC is passed over without a pause. Empty when no device takes part.
 */
export function planRun(devices: readonly DeviceEntry[], action: RunAction): RunStep[] {
  const order = devices.filter(takesPart);
  if (action === 'close') order.reverse();
  return order.map((entry, i) => {
    const last = i === order.length - 1;
    const noWait = last || (action === 'close' && entry.type === 'pc');
    return { entry, step: deviceStep(entry, action), waitMs: noWait ? 0 : delayMs(entry) };
  });
}

export type RunEvent =
  | { kind: 'start'; entry: DeviceEntry }
  | { kind: 'done'; entry: DeviceEntry; answer: unknown }
  | { kind: 'skipped'; entry: DeviceEntry; note: string }
  | { kind: 'failed'; entry: DeviceEntry; error: string }
  | { kind: 'wait'; entry: DeviceEntry; ms: number };

export interface RunDeps {
  call: (c: ExhibitCall) => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  report: (e: RunEvent) => void;
}

export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : String(e);
}

/** Walks the steps one after the other; a failing device is counted and the run goes on. Answers the failure count. */
export async function executeRun(steps: readonly RunStep[], deps: RunDeps): Promise<number> {
  let failures = 0;
  for (const s of steps) {
    if (s.step.kind !== 'skip') deps.report({ kind: 'start', entry: s.entry });
    if (s.step.kind === 'error') {
      failures++;
      deps.report({ kind: 'failed', entry: s.entry, error: s.step.error });
    } else if (s.step.kind === 'skip') {
      deps.report({ kind: 'skipped', entry: s.entry, note: s.step.note });
    } else {
      try {
        const answer = await deps.call(s.step.call);
        deps.report({ kind: 'done', entry: s.entry, answer });
      } catch (e) {
        failures++;
        deps.report({ kind: 'failed', entry: s.entry, error: errorText(e) });
      }
    }
    if (s.waitMs > 0) {
      deps.report({ kind: 'wait', entry: s.entry, ms: s.waitMs });
      await deps.sleep(s.waitMs);
    }
  }
  return failures;
}

export function runSummary(action: RunAction, failures: number): string {
  return failures === 0 ? t(`exhibit.${action}.done`) : t(`exhibit.${action}.doneFailed`, failures);
}

// ---- statuses ----

export type StatusLevel = 'ok' | 'warn' | 'error' | 'info';

export interface DeviceStatus {
  level: StatusLevel;
  text: string;
  detail: string;
}

/** How a device's status is found: a fixed line, or a command whose answer is read. */
export type StatusCheck = { kind: 'fixed'; status: DeviceStatus } | { kind: 'call'; call: ExhibitCall; read: (answer: unknown) => DeviceStatus };

export function failedStatus(error: string): DeviceStatus {
  return { level: 'error', text: t('exhibit.status.failed'), detail: error };
}

export function probeStatus(r: ProbeResult): DeviceStatus {
  return r.ok ? { level: 'ok', text: t('exhibit.status.answer', r.elapsed_ms), detail: '' } : { level: 'error', text: t('exhibit.status.noAnswer'), detail: r.error ?? '' };
}

const POWERS = ['on', 'off', 'cooling', 'warming', 'unknown'] as const;
const PARTS: ReadonlyArray<keyof ProjectorErrors> = ['fan', 'lamp', 'temperature', 'cover', 'filter', 'other'];

function powerText(power: unknown): string {
  return t(`exhibit.power.${(POWERS as readonly unknown[]).includes(power) ? (power as (typeof POWERS)[number]) : 'unknown'}`);
}

function thousands(n: number): string {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/** The status line of a projector's status record. */
export function projectorStatusView(s: ProjectorStatus, lampWarnHours: number): DeviceStatus {
  const parts = PARTS.map((key) => ({ name: t(`exhibit.part.${key}`), value: s.errors ? Number(s.errors[key]) : 0 }));
  const warned = parts.filter((p) => p.value === 1).map((p) => p.name);
  const failed = parts.filter((p) => p.value >= 2).map((p) => p.name);
  const lamps = Array.isArray(s.lamp_hours) ? s.lamp_hours : [];
  const maxLamp = lamps.length > 0 ? Math.max(...lamps) : null;
  const lampDue = lampWarnHours > 0 && maxLamp !== null && maxLamp >= lampWarnHours;
  const level: StatusLevel = failed.length > 0 ? 'error' : warned.length > 0 || s.power === 'unknown' || lampDue ? 'warn' : 'ok';

  const line = [powerText(s.power)];
  if (maxLamp !== null) line.push(t(lampDue ? 'exhibit.status.lampDue' : 'exhibit.status.lamp', thousands(maxLamp)));
  if (warned.length > 0) line.push(t('exhibit.status.warned', warned.join(', ')));
  if (failed.length > 0) line.push(t('exhibit.status.failedParts', failed.join(', ')));

  const about = [s.manufacturer, s.model, s.name].filter((v): v is string => typeof v === 'string' && v !== '').join(' · ');
  const warnings = Array.isArray(s.warnings) ? s.warnings : [];
  const detail = warnings.length > 0 ? `${about}${about ? ' / ' : ''}${warnings.join(' / ')}` : about;
  return { level, text: line.join(' · '), detail };
}

/** How to check one device. */
export function statusCheck(entry: DeviceEntry, lampWarnHours: number): StatusCheck {
  switch (entry.type) {
    case 'projector': {
      const p = projectorTarget(entry);
      if (!p.ok) return { kind: 'fixed', status: failedStatus(p.error) };
      return { kind: 'call', call: { command: 'exhibit_pjlink_status', args: p.target }, read: (a) => projectorStatusView(a as ProjectorStatus, lampWarnHours) };
    }
    case 'pc': {
      const port = numberOf(entry.port, 0);
      if (port === 0) return { kind: 'fixed', status: { level: 'info', text: t('exhibit.status.noProbePort'), detail: '' } };
      return { kind: 'call', call: { command: 'exhibit_tcp_probe', args: { host: text(entry.host), port, timeoutMs: PROBE_TIMEOUT_MS } }, read: (a) => probeStatus(a as ProbeResult) };
    }
    case 'artnet':
      return { kind: 'fixed', status: { level: 'info', text: t('exhibit.status.sendOnly'), detail: '' } };
    default:
      return { kind: 'fixed', status: failedStatus(t('exhibit.unknownKind', text(entry.type))) };
  }
}

/** Checks one device; never rejects. */
export async function checkDevice(entry: DeviceEntry, lampWarnHours: number, send: (c: ExhibitCall) => Promise<unknown>): Promise<DeviceStatus> {
  const c = statusCheck(entry, lampWarnHours);
  if (c.kind === 'fixed') return c.status;
  try {
    return c.read(await send(c.call));
  } catch (e) {
    return failedStatus(errorText(e));
  }
}

/**
 * Checks every taking-part device at once. Each answer is handed to
 * `onStatus` as it arrives, so a silent device holds back only its own line.
 */
export async function sweepStatuses(
  devices: readonly DeviceEntry[],
  lampWarnHours: number,
  call: (c: ExhibitCall) => Promise<unknown>,
  onStatus: (id: string, s: DeviceStatus) => void,
): Promise<void> {
  await Promise.all(
    devices.filter(takesPart).map(async (d) => {
      onStatus(d.id, await checkDevice(d, lampWarnHours, call));
    }),
  );
}

/** Before saving: the first lighting scene error, as "<name>: <error>". */
export function firstSceneError(devices: readonly DeviceEntry[]): string | null {
  for (const d of devices) {
    if (d.type !== 'artnet') continue;
    for (const scene of [d.openScene, d.closeScene]) {
      const r = parseScene(text(scene));
      if (!r.ok) return `${text(d.name)}: ${r.error}`;
    }
  }
  return null;
}
