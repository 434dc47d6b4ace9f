// Pure rules of a control click: which role a click writes, the value it
// sends, the rate limit, which writes need approval, and the component's own
// write expression (the tag's write expression is the server's to apply).
import { t as tr } from '../messages';
import { boundTag, num, styleOf, type PageComponent } from './model';

export const RATE_WINDOW_MS = 5000;
export const RATE_MAX = 3;
export const APPROVAL_GROUPS = new Set(['DO', 'BO', 'AO', 'SV']);
export const ANALOG_GROUPS = new Set(['AO', 'AI', 'VA', 'ANALOG']);

/**
 * How a component's click is decided: switches, command buttons, the HVAC
 * state buttons, the alarm buttons, or any other symbol. A component type's
 * descriptor says which.
 */
export type ControlKind = 'switch' | 'button' | 'hvacButton' | 'alarmButton' | 'symbol';

export interface ClickTarget {
  /** The role written; null when nothing is bound. */
  role: string | null;
  /** The value handed to the handler (undefined: nothing). */
  passed: unknown;
}

const first = (c: PageComponent, roles: string[]) => roles.find((r) => boundTag(c, r)) ?? null;

/** Which role a click writes and what value the handler receives. */
export function clickTarget(c: PageComponent, kind: ControlKind, read: (role: string) => unknown): ClickTarget {
  const readFirst = (roles: string[], fallback: unknown) => {
    const r = first(c, roles);
    return r ? read(r) : fallback;
  };
  if (kind === 'hvacButton') return { role: first(c, ['action', 'sts', 'val']), passed: readFirst(['sts', 'val'], 0) };
  if (kind === 'alarmButton') return { role: first(c, ['action', 'alarm', 'sts']), passed: readFirst(['alarm', 'val'], 0) };
  if (kind === 'switch') return { role: first(c, ['action', 'sts', 'val']), passed: readFirst(['sts', 'val', 'action'], 0) };
  if (kind === 'button') {
    const role = first(c, ['action', 'sts', 'val']);
    return { role, passed: role === 'action' ? c.tags?.actionValue : undefined };
  }
  return { role: first(c, ['action', 'sts', 'val']), passed: readFirst(['sts', 'val', 'action'], 0) };
}

const truthy = (v: unknown) => {
  const n = num(v);
  return n !== null ? n !== 0 : v === true || (typeof v === 'string' && v !== '' && v !== 'false');
};

/** The value a click sends to a tag of `group` whose current value is `current`. */
export function decideValue(c: PageComponent, kind: ControlKind, group: string, passed: unknown, current: unknown): number | string {
  const analog = ANALOG_GROUPS.has(group.toUpperCase());
  if (kind === 'button') {
    const av = c.tags?.actionValue;
    if (typeof av === 'string' && av !== '') return num(av) ?? av;
    if (typeof av === 'number') return av;
    if (analog) return (num(current) ?? 0) === 0 ? 100 : 0;
    return truthy(current) ? 0 : 1;
  }
  if (analog) {
    const next = (num(passed) ?? 0) + 10;
    return next > 100 ? 0 : next;
  }
  return truthy(passed) ? 0 : 1;
}


/** `actionValueMode` → the stored `actionValue`. */
export function actionValueFor(mode: string, custom: string): string {
  if (mode === 'toggle') return '';
  if (mode === '0' || mode === '1') return mode;
  return custom;
}

/** Write times per "<group>_<tag>" within the last 5 s; the fourth write in that window is refused. */
export type RateLog = Record<string, number[]>;

export function rateCheck(log: RateLog, key: string, now: number): { allowed: boolean; log: RateLog } {
  const recent = (log[key] ?? []).filter((t) => now - t < RATE_WINDOW_MS);
  if (recent.length >= RATE_MAX) return { allowed: false, log: { ...log, [key]: recent } };
  return { allowed: true, log: { ...log, [key]: [...recent, now] } };
}

/** Outside the desktop program, writes to outputs and text tags need the operator's approval. */
export function needsApproval(group: string, desktop: boolean): boolean {
  return !desktop && APPROVAL_GROUPS.has(group.toUpperCase());
}

/** How long the shown value is held against polls. */
export function controlLockMs(rest: { pollIntervalMs?: number } | null): number {
  if (!rest) return 4000;
  const p = rest.pollIntervalMs;
  return typeof p === 'number' && p > 0 ? Math.max(15000, p + 5000) : 15000;
}

/**
 * An arithmetic expression in x: numbers, x, + - * / % ^, parentheses and
 * unary signs. Returns null when it does not parse (the value then stays).
 * Never handed to a script evaluator.
 */
export function evaluateExpression(expr: string, x: number): number | null {
  const src = expr.replace(/\s+/g, '');
  if (src === '') return null;
  let i = 0;
  const peek = () => src[i];
  const parseExpr = (): number | null => {
    let v = parseTerm();
    while (v !== null && (peek() === '+' || peek() === '-')) {
      const op = src[i++];
      const r = parseTerm();
      if (r === null) return null;
      v = op === '+' ? v + r : v - r;
    }
    return v;
  };
  const parseTerm = (): number | null => {
    let v = parseUnary();
    while (v !== null && (peek() === '*' || peek() === '/' || peek() === '%')) {
      const op = src[i++];
      const r = parseUnary();
      if (r === null) return null;
      v = op === '*' ? v * r : op === '/' ? v / r : v % r;
    }
    return v;
  };
  const parsePower = (): number | null => {
    const b = parseAtom();
    if (b === null) return null;
    if (peek() === '^') {
      i++;
      const e = parseUnary();
      return e === null ? null : Math.pow(b, e);
    }
    return b;
  };
  const parseUnary = (): number | null => {
    if (peek() === '-') {
      i++;
      const v = parseUnary();
      return v === null ? null : -v;
    }
    if (peek() === '+') {
      i++;
      return parseUnary();
    }
    return parsePower();
  };
  const parseAtom = (): number | null => {
    const ch = peek();
    if (ch === '(') {
      i++;
      const v = parseExpr();
      if (v === null || peek() !== ')') return null;
      i++;
      return v;
    }
    if (ch === 'x' || ch === 'X') {
      i++;
      return x;
    }
    const m = /^(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i.exec(src.slice(i));
    if (!m) return null;
    i += m[0].length;
    return Number(m[0]);
  };
  const v = parseExpr();
  if (v === null || i !== src.length || !Number.isFinite(v)) return null;
  return v;
}

/** A numeric value passes the component's own write expression; text and unparsable expressions leave it as it is. */
export function applyWriteExpression(c: PageComponent, value: number | string): number | string {
  const expr = styleOf(c).writeExpression;
  if (typeof value !== 'number' || typeof expr !== 'string' || expr.trim() === '') return value;
  return evaluateExpression(expr, value) ?? value;
}

/** The typed text: non-empty, numeric, clamped to the button's range. */
export function checkEntry(text: string, min: number | null, max: number | null): { value: number } | { error: string } {
  const t = text.trim();
  if (t === '') return { error: tr('control.entry.empty') };
  const n = Number(t);
  if (!Number.isFinite(n)) return { error: tr('control.entry.invalid') };
  let v = n;
  if (min !== null) v = Math.max(min, v);
  if (max !== null) v = Math.min(max, v);
  return { value: v };
}


/** The server's texts for a write it will not do for this account, and for no caller of the LAN web server (its remote control switched off). */
const ACCOUNT_REFUSAL = '이 기능을 사용할 권한이 없습니다.';
const SERVER_REFUSAL = '웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)';

export type ReplyKind = 'success' | 'refused-account' | 'refused-server' | 'failed';

/** How a control answer reads: done, refused (the account's rights, or the server's switch), or failed on the way to the device. */
export function replyKind(httpStatus: number, body: unknown): ReplyKind {
  const b = body && typeof body === 'object' ? (body as { status?: unknown; message?: unknown }) : null;
  if (httpStatus === 401 || httpStatus === 403 || b?.message === ACCOUNT_REFUSAL) return 'refused-account';
  if (httpStatus < 400 && b?.status === 'success') return 'success';
  if (b?.message === SERVER_REFUSAL) return 'refused-server';
  return 'failed';
}

/**
 * What the server grants this window, learnt from its routes: `account` is
 * whether the control route lets the session through (null: not known),
 * `webSwitch` the LAN web server's control switch when this page came from
 * that server (null: another server, or not known).
 */
export interface ControlGrant {
  account: boolean | null;
  webSwitch: boolean | null;
}

/** Control is offered unless the server is known to refuse it; what is not known is left to the server's answer. */
export function mayControl(g: ControlGrant | null): boolean {
  return !g || (g.account !== false && g.webSwitch !== false);
}

/** Whether the web server's status names the server this page was loaded from. */
export function servedByWebServer(status: Record<string, unknown> | null, pagePort: string, pageProtocol: string): boolean {
  if (!status || status.isRunning !== true || typeof status.port !== 'number') return false;
  if (pageProtocol !== 'http:' && pageProtocol !== 'https:') return false;
  const port = pagePort !== '' ? Number(pagePort) : pageProtocol === 'https:' ? 443 : 80;
  return port === status.port;
}
