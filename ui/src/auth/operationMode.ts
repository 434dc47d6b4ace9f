// Operation mode: silent reload at a daily time or every few hours, and page
// rotation after the operator has been idle. Settings come from the configs
// table and are mirrored into local storage.

export interface OperationSettings {
  isOperationMode: boolean;
  autoRefreshHours: number | null;
  autoRefreshTime: string | null; // "HH:MM"
  isAutoRotateEnabled: boolean;
  autoRotateIdleMinutes: number;
  autoRotateIntervalSeconds: number;
  autoRotateTargetPages: string[];
}

function bool(v: unknown): boolean {
  return v === true || v === 'true';
}

function num(v: unknown, min: number, max: number, fallback: number | null): number | null {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : fallback;
}

export function validTime(v: unknown): string | null {
  return typeof v === 'string' && /^([01]\d|2[0-3]):[0-5]\d$/.test(v) ? v : null;
}

export function operationSettings(cfg: Record<string, unknown>): OperationSettings {
  let targets: unknown = cfg.autoRotateTargetPages;
  if (typeof targets === 'string') {
    try {
      targets = JSON.parse(targets);
    } catch {
      targets = [];
    }
  }
  const s: OperationSettings = {
    isOperationMode: bool(cfg.isOperationMode),
    autoRefreshHours: num(cfg.autoRefreshHours, 1, 24, null),
    autoRefreshTime: validTime(cfg.autoRefreshTime),
    isAutoRotateEnabled: bool(cfg.isAutoRotateEnabled),
    autoRotateIdleMinutes: num(cfg.autoRotateIdleMinutes, 1, 60, 5)!,
    autoRotateIntervalSeconds: num(cfg.autoRotateIntervalSeconds, 5, 300, 30)!,
    autoRotateTargetPages: Array.isArray(targets) ? targets.filter((t): t is string => typeof t === 'string') : [],
  };
  // Operation mode with no refresh set reloads every 3 hours.
  if (s.isOperationMode && s.autoRefreshHours === null && s.autoRefreshTime === null) s.autoRefreshHours = 3;
  return s;
}

export function mirrorToLocalStorage(s: OperationSettings, storage: Pick<Storage, 'setItem' | 'removeItem'>): void {
  storage.setItem('scada_operation_mode', String(s.isOperationMode));
  if (s.autoRefreshHours !== null) storage.setItem('scada_auto_refresh_hours', String(s.autoRefreshHours));
  else storage.removeItem('scada_auto_refresh_hours');
  if (s.autoRefreshTime) storage.setItem('scada_auto_refresh_time', s.autoRefreshTime);
  else storage.removeItem('scada_auto_refresh_time');
  storage.setItem('scada_auto_rotate_enabled', String(s.isAutoRotateEnabled));
  storage.setItem('scada_auto_rotate_idle', String(s.autoRotateIdleMinutes));
  storage.setItem('scada_auto_rotate_interval', String(s.autoRotateIntervalSeconds));
  storage.setItem('scada_auto_rotate_targets', JSON.stringify(s.autoRotateTargetPages));
}

/** Whether a silent reload is due: within one minute after the daily time, else after the hours since start. */
export function reloadDue(now: Date, startedMs: number, s: Pick<OperationSettings, 'autoRefreshHours' | 'autoRefreshTime'>): boolean {
  if (s.autoRefreshTime) {
    const [h, m] = s.autoRefreshTime.split(':').map(Number);
    const target = new Date(now);
    target.setHours(h, m, 0, 0);
    const d = now.getTime() - target.getTime();
    // A window that only opened in that minute does not reload again.
    return d >= 0 && d < 60_000 && startedMs < target.getTime();
  }
  if (s.autoRefreshHours) return now.getTime() - startedMs >= s.autoRefreshHours * 3_600_000;
  return false;
}

/** The next page of the rotation (targets, or every non-folder page). */
export function nextRotationPage(pages: ReadonlyArray<{ id: string; isFolder?: boolean; type?: string }>, targets: readonly string[], current: string | null): string | null {
  const real = pages.filter((p) => !p.isFolder && p.type !== 'folder').map((p) => p.id);
  const list = targets.length > 0 ? targets.filter((t) => real.includes(t)) : real;
  if (list.length === 0) return null;
  const i = current ? list.indexOf(current) : -1;
  return list[(i + 1) % list.length];
}
