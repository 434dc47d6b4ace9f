// Pure rules of the active-alarm list: merging a streamed list with the
// rules' sound settings, what a new list adds and clears, the history
// entries, the notification texts and which sound repeats.
import { t } from '../messages';

export interface AlarmRule {
  id: string;
  name?: string;
  tagName?: string;
  sound?: string;
  customSoundData?: string;
  soundDuration?: number;
  soundRepeatInterval?: number;
  [k: string]: unknown;
}

export interface ActiveAlarm {
  id: string;
  time?: string;
  tag?: string;
  msg?: string;
  level?: string;
  ack?: boolean;
  _originalName?: string;
  _condition?: string;
  _currentValue?: unknown;
  _severity?: string;
  _sound?: string;
  _soundDuration?: number;
  sound?: string;
  customSoundData?: string;
  soundDuration?: number;
  soundRepeatInterval?: number;
}

export interface AlarmHistoryEntry {
  id: string;
  originalAlarmId: string;
  timestamp: string;
  severity: string;
  alarmName: string;
  tagName: string;
  message: string;
  acknowledged: boolean;
  isClearEvent: boolean;
}

export const HISTORY_LIMIT = 200;
export const COMM_FAIL_ID = '__COMM_FAIL__';

/** The streamed list as objects with text ids; anything else is dropped. */
export function parseAlarmList(data: string): ActiveAlarm[] | null {
  let v: unknown;
  try {
    v = JSON.parse(data);
  } catch {
    return null;
  }
  if (!Array.isArray(v)) return null;
  return v
    .filter((a): a is Record<string, unknown> => typeof a === 'object' && a !== null && a.id !== undefined && a.id !== null)
    .map((a) => ({ ...a, id: String(a.id) }) as ActiveAlarm);
}

/** Each alarm takes its sound settings from the rule with its id, else the rule on its tag. */
export function withRuleSounds(alarms: ActiveAlarm[], rules: readonly AlarmRule[]): ActiveAlarm[] {
  return alarms.map((a) => {
    const rule = rules.find((r) => r.id === a.id) ?? rules.find((r) => r.tagName !== undefined && r.tagName === a.tag);
    if (!rule) return a;
    return {
      ...a,
      sound: rule.sound,
      customSoundData: rule.customSoundData,
      soundDuration: rule.soundDuration,
      soundRepeatInterval: rule.soundRepeatInterval,
    };
  });
}

export function sameIds(a: readonly ActiveAlarm[], b: readonly ActiveAlarm[]): boolean {
  return a.length === b.length && a.every((x, i) => x.id === b[i].id);
}

export interface Reconciled {
  active: ActiveAlarm[];
  added: ActiveAlarm[];
  removed: ActiveAlarm[];
  /** Alarms already shown that the server now sends as acknowledged (by another client). */
  acked: string[];
}

/** True when the list brings nothing new: the same ids in the same order, and no acknowledgement the page lacks. */
export function nothingNew(prev: readonly ActiveAlarm[], incoming: readonly ActiveAlarm[]): boolean {
  return sameIds(prev, incoming) && incoming.every((a, i) => a.ack !== true || prev[i].ack === true);
}

/**
 * The new active list: an alarm already active keeps its time and
 * acknowledgement, and takes the server's acknowledgement; one whose tag the
 * database holds as acknowledged starts acknowledged.
 */
export function reconcile(prev: readonly ActiveAlarm[], incoming: readonly ActiveAlarm[], ackedTags: ReadonlySet<string>): Reconciled {
  const before = new Map(prev.map((a) => [a.id, a]));
  const acked: string[] = [];
  const active = incoming.map((a) => {
    const old = before.get(a.id);
    if (old) {
      if (a.ack === true && !old.ack) acked.push(a.id);
      return { ...a, time: old.time, ack: old.ack || a.ack };
    }
    return a.tag !== undefined && ackedTags.has(a.tag) ? { ...a, ack: true } : a;
  });
  const now = new Set(active.map((a) => a.id));
  return {
    active,
    added: active.filter((a) => !before.has(a.id)),
    removed: prev.filter((a) => !now.has(a.id)),
    acked,
  };
}

/** Local time in Korean format, 24-hour: "2026. 12. 17. 23:05:09". */
export function koreanTime(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}. ${d.getMonth() + 1}. ${d.getDate()}. ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

// Severities, the fallback name and the " 해지" suffix are the history's record
// values (the alarm window colours by severity and strips the suffix), so they
// are not translated.
export function raisedEntry(a: ActiveAlarm, now: number): AlarmHistoryEntry {
  return {
    id: `${a.id}_${now}`,
    originalAlarmId: a.id,
    timestamp: koreanTime(now),
    severity: a._severity || '경고',
    alarmName: a._originalName || '알람',
    tagName: a.tag ?? '',
    message: a.msg ?? '',
    acknowledged: false,
    isClearEvent: false,
  };
}

export function clearedEntry(a: ActiveAlarm, now: number): AlarmHistoryEntry {
  return {
    id: `${a.id}_clear_${now}`,
    originalAlarmId: a.id,
    timestamp: koreanTime(now),
    severity: '해지',
    alarmName: a._originalName || '알람',
    tagName: a.tag ?? '',
    message: `${a.msg ?? ''} 해지`,
    acknowledged: true,
    isClearEvent: true,
  };
}

/** New entries first; at most 200 kept. */
export function addHistory(history: readonly AlarmHistoryEntry[], entries: readonly AlarmHistoryEntry[]): AlarmHistoryEntry[] {
  return [...[...entries].reverse(), ...history].slice(0, HISTORY_LIMIT);
}

/** The alarm that announces a batch of new ones: the first danger one, else the first. */
export function announced(added: readonly ActiveAlarm[]): ActiveAlarm | null {
  return added.find((a) => a._severity === '위험') ?? added[0] ?? null;
}

export interface ToastSpec {
  type: 'success' | 'error' | 'warning' | 'info';
  message: string;
  label: string;
  duration: number; // ms, 0 stays until closed
}

/** The key of an alarm's raise toast: a new raise of the alarm replaces the shown one, its acknowledgement closes it. */
export function raiseToastKey(id: string): string {
  return `alarm-raised:${id}`;
}

export function raisedToast(a: ActiveAlarm): ToastSpec & { key: string } {
  const text = a.msg || a._originalName || t('live.alarm.raisedDefault');
  const danger = a._severity === '위험';
  return {
    type: danger ? 'error' : 'warning',
    message: t('live.alarm.raised', text),
    label: t(danger ? 'live.alarm.danger' : 'live.alarm.warning'),
    duration: 0,
    key: raiseToastKey(a.id),
  };
}

export function clearedToast(a: ActiveAlarm): ToastSpec {
  return { type: 'success', message: t('live.alarm.cleared', a.msg || a._originalName || t('live.alarm.clearedDefault')), label: t('live.alarm.clearedLabel'), duration: 4000 };
}

function hasSound(a: ActiveAlarm): boolean {
  const s = a.sound ?? a._sound;
  return !!s && s !== 'none';
}

/** The alarm whose sound repeats while unacknowledged, and its period in ms (null: none). */
export function repeatingSound(active: readonly ActiveAlarm[]): { alarm: ActiveAlarm; periodMs: number } | null {
  const candidates = active.filter((a) => !a.ack && hasSound(a));
  const alarm = candidates.find((a) => a._severity === '위험') ?? candidates[0];
  if (!alarm) return null;
  const interval = typeof alarm.soundRepeatInterval === 'number' ? alarm.soundRepeatInterval : 10;
  return interval > 0 ? { alarm, periodMs: interval * 1000 } : null;
}

/** Seconds a sound plays: 0 or above 600 means 600. */
export function soundSeconds(duration: unknown): number {
  const d = typeof duration === 'number' && Number.isFinite(duration) ? duration : 3;
  return d <= 0 || d > 600 ? 600 : d;
}

export interface PlayRequest {
  sound: string;
  seconds: number;
  customData?: string;
}

export function playRequestOf(a: ActiveAlarm): PlayRequest | null {
  const sound = a.sound ?? a._sound;
  if (!sound || sound === 'none') return null;
  return { sound, seconds: soundSeconds(a.soundDuration ?? a._soundDuration), customData: a.customSoundData };
}

/** The extra alarm shown while the device link is down after more than 2 failures. */
export function commFailAlarm(status: { fail_count?: number; error?: string; protocol?: string }): ActiveAlarm {
  const n = status.fail_count ?? 0;
  return {
    id: COMM_FAIL_ID,
    tag: 'SYSTEM',
    msg: status.error || t('live.comm.failMessage'),
    level: 'Critical',
    _originalName: t('live.comm.failName'),
    _condition: t('live.comm.failCondition', n),
    _currentValue: status.protocol ? status.protocol.toUpperCase() : 'N/A',
    _severity: '위험',
    sound: 'none',
  };
}
