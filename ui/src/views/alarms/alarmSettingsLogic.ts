// The alarm rules as the settings dialog edits them: defaults, the checks of
// apply and save, tag names made ids, the bulk sound setting, and the CSV
// export and import. An import checks every row and gives either the whole
// new rule list or the bad rows by number, never a part.
import type { TagMap } from '../../api/tags';
import { t } from '../../messages';

export interface Rule {
  id: string;
  name: string;
  tagName: string;
  condition: string;
  threshold: number;
  severity: string;
  message: string;
  enabled: boolean;
  sound: string;
  customSoundName?: string;
  customSoundData?: string;
  soundDuration: number;
  soundRepeatInterval: number;
  holdSeconds: number;
}

export const CONDITIONS = ['>', '>=', '<', '<=', '==', '!='] as const;
export const SEVERITIES = ['위험', '경고'] as const;
export const SOUNDS = ['none', 'beep', 'siren', 'alert', 'emergency', 'chime', 'buzz', 'pulse', 'electronic', 'sonar'] as const;
export const CSV_HEADER = 'id,name,tagName,condition,threshold,severity,message,enabled,sound,soundDuration,soundRepeatInterval,holdSeconds';

export function newRule(count: number, now: number): Rule {
  return {
    id: `alarm_${now}`,
    name: t('alarmSet.newName', count + 1),
    tagName: '',
    condition: '==',
    threshold: 1,
    severity: '위험',
    message: '',
    enabled: true,
    sound: 'siren',
    customSoundName: '',
    customSoundData: '',
    soundDuration: 3,
    soundRepeatInterval: 10,
    holdSeconds: 0,
  };
}

/** A stored rule with every key the dialog edits (missing ones at their defaults). */
export function ruleOf(v: Record<string, unknown>, i: number): Rule {
  const num = (x: unknown, d: number) => (typeof x === 'number' && Number.isFinite(x) ? x : typeof x === 'string' && x.trim() !== '' && Number.isFinite(Number(x)) ? Number(x) : d);
  const str = (x: unknown, d = '') => (typeof x === 'string' ? x : d);
  return {
    ...(v as object),
    id: str(v.id) || `alarm_${i}`,
    name: str(v.name),
    tagName: str(v.tagName),
    condition: str(v.condition, '=='),
    threshold: num(v.threshold, 1),
    severity: str(v.severity, '위험'),
    message: str(v.message),
    enabled: v.enabled !== false,
    sound: str(v.sound, 'siren'),
    customSoundName: str(v.customSoundName),
    customSoundData: str(v.customSoundData),
    soundDuration: num(v.soundDuration, 3),
    soundRepeatInterval: num(v.soundRepeatInterval, 10),
    holdSeconds: Math.max(0, Math.floor(num(v.holdSeconds, 0))),
  };
}

/** Tag types a bulk add offers. */
export const BULK_TYPES = ['AI', 'BI', 'VA', 'VD', 'BD', 'AD'] as const;

export interface TagChoice {
  id: string;
  name: string;
  type: string;
}

/** The tags a bulk add offers, from the tag map grouped by type. */
export function bulkChoices(tagMap: TagMap): TagChoice[] {
  const out: TagChoice[] = [];
  for (const [type, byId] of Object.entries(tagMap))
    if ((BULK_TYPES as readonly string[]).includes(type.toUpperCase()))
      for (const [id, rec] of Object.entries(byId ?? {})) out.push({ id, name: typeof rec?.name === 'string' ? rec.name : '', type });
  return out;
}

/** One danger rule per chosen tag, named after it. */
export function bulkRules(tags: readonly TagChoice[], count: number, now: number): Rule[] {
  return tags.map((tag, i) => {
    const label = tag.name || tag.id;
    return { ...newRule(count + i, now), id: `alarm_${now}_${i}`, tagName: tag.id, name: t('alarmSet.tagName', label), message: t('alarmSet.tagMessage', label), severity: '위험' };
  });
}

export const CUSTOM_SOUND_MAX_SECONDS = 7;

/** Why a sound file of the given length (seconds, NaN when unreadable) is refused, or null. */
export function customSoundProblem(seconds: number): string | null {
  if (!Number.isFinite(seconds)) return t('alarmSet.soundUnreadable');
  return seconds < CUSTOM_SOUND_MAX_SECONDS ? null : t('alarmSet.soundTooLong');
}

/** Choosing a tag names a rule still unnamed, and gives it a message when it has none. */
export function withTag(r: Rule, tagId: string, tagName: string): Rule {
  const label = tagName || tagId;
  return {
    ...r,
    tagName: tagId,
    name: r.name === '' || r.name.startsWith(t('alarmSet.newPrefix')) ? t('alarmSet.tagName', label) : r.name,
    message: r.message === '' ? t('alarmSet.tagMessage', label) : r.message,
  };
}

const sameCondition = (a: Rule, b: Rule) => a.tagName === b.tagName && a.condition === b.condition && Number(a.threshold) === Number(b.threshold);

/** Why "적용" refuses the rule being edited, or null. */
export function applyProblem(rule: Rule, rules: readonly Rule[]): string | null {
  if (!rule.tagName) return t('alarmSet.needTag');
  if (!rule.message.trim()) return t('alarmSet.needMessage');
  const twin = rules.find((r) => r.id !== rule.id && sameCondition(r, rule));
  if (twin) return t('alarmSet.duplicate', twin.name || t('alarmSet.unnamed'));
  return null;
}

/** Why "저장 후 닫기" refuses the rule list, or null. */
export function saveProblem(current: Rule | null, rules: readonly Rule[]): string | null {
  if (current) {
    if (!current.tagName) return t('alarmSet.needTagCurrent');
    if (!current.message.trim()) return t('alarmSet.needMessageCurrent');
  }
  for (const r of rules) if (r.enabled && (!r.tagName || !r.message.trim())) return t('alarmSet.emptyRule', r.name);
  for (let i = 0; i < rules.length; i++)
    for (let j = i + 1; j < rules.length; j++) if (sameCondition(rules[i], rules[j])) return t('alarmSet.duplicateOnSave', rules[j].name);
  return null;
}

const squash = (s: string) => s.replace(/\s+/g, '');

/** Tag id of a tag id or a tag name (blanks ignored), else null. */
export function tagIdOf(tagMap: TagMap, key: string): string | null {
  if (key === '') return null;
  let byName: string | null = null;
  const want = squash(key);
  for (const byId of Object.values(tagMap)) {
    for (const [id, rec] of Object.entries(byId ?? {})) {
      if (id === key) return id;
      if (byName === null && typeof rec?.name === 'string' && squash(rec.name) === want) byName = id;
    }
  }
  return byName;
}

/** The rules with each tag name replaced by its tag id (unknown names stay). */
export function namesToIds(rules: readonly Rule[], tagMap: TagMap): Rule[] {
  return rules.map((r) => {
    const id = tagIdOf(tagMap, r.tagName);
    return id && id !== r.tagName ? { ...r, tagName: id } : r;
  });
}

export function soundToAll(rules: readonly Rule[], from: Rule): Rule[] {
  const { sound, soundDuration, soundRepeatInterval, customSoundName, customSoundData } = from;
  return rules.map((r) => ({ ...r, sound, soundDuration, soundRepeatInterval, customSoundName, customSoundData }));
}

// ---------------------------------------------------------------- CSV

// A cell a spreadsheet would take for a formula is written behind a quote
// mark and read back without it: the file opens as text, and round-trips.
const FORMULA_START = /^[=+\-@\t\r]/;
function guardCell(s: string): string {
  return FORMULA_START.test(s) ? `'${s}` : s;
}
function unguardCell(s: string): string {
  return s.length > 1 && s[0] === "'" && FORMULA_START.test(s.slice(1)) ? s.slice(1) : s;
}
const quoted = (s: string) => `"${guardCell(s).replace(/"/g, '""')}"`;
const plain = (s: string) => (/[",\n\r]/.test(s) || FORMULA_START.test(s) ? quoted(s) : s);

export function rulesToCsv(rules: readonly Rule[]): string {
  const lines = rules.map((r) =>
    [
      plain(r.id),
      quoted(r.name),
      plain(r.tagName),
      r.condition,
      String(r.threshold),
      plain(r.severity),
      quoted(r.message),
      String(r.enabled),
      plain(r.sound),
      String(r.soundDuration),
      String(r.soundRepeatInterval),
      String(r.holdSeconds),
    ].join(','),
  );
  return `\uFEFF${[CSV_HEADER, ...lines].join('\n')}\n`;
}

export const csvFileName = (now: number) => `alarms_export_${now}.csv`;

/** One line's fields: commas inside double quotes stay, a doubled quote is one quote. */
export function splitCsvLine(line: string): string[] {
  const out: string[] = [];
  let cur = '';
  let inQuotes = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (inQuotes) {
      if (c === '"' && line[i + 1] === '"') {
        cur += '"';
        i++;
      } else if (c === '"') inQuotes = false;
      else cur += c;
    } else if (c === '"') inQuotes = true;
    else if (c === ',') {
      out.push(cur);
      cur = '';
    } else cur += c;
  }
  out.push(cur);
  return out.map((f) => unguardCell(f.trim()));
}

export interface CsvRowError {
  line: number;
  reason: string;
}

export type CsvImport = { ok: true; rules: Rule[]; replaced: number; added: number } | { ok: false; errors: CsvRowError[] };

/**
 * Reads a CSV export into the rule list: a row replaces the rule with its id
 * (keeping that rule's sound file when the sound is the same) or is added.
 * Every row is checked first; any bad row refuses the whole file.
 */
export function importCsv(text: string, rules: readonly Rule[], tagMap: TagMap, now: number): CsvImport {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const header = splitCsvLine(lines[0] ?? '');
  const col = (name: string) => header.indexOf(name);
  const repeatCol = col('soundRepeatInterval');
  const holdCol = col('holdSeconds');
  const errors: CsvRowError[] = [];
  const seen = new Set<string>();
  const read: Rule[] = [];
  for (let i = 1; i < lines.length; i++) {
    const lineNo = i + 1;
    if (lines[i].trim() === '') continue;
    const f = splitCsvLine(lines[i]);
    const bad = (reason: string) => errors.push({ line: lineNo, reason });
    if (f.length < 9) {
      bad(t('alarmSet.csv.fewFields', f.length));
      continue;
    }
    const id = f[0] || `alarm_${now}_${i}`;
    const condition = f[3] || '==';
    const thresholdText = f[4];
    const threshold = thresholdText === '' ? 0 : Number(thresholdText);
    const severity = f[5] || '위험';
    const sound = f[8] || 'siren';
    const duration = f[9] === undefined || f[9] === '' ? 3 : Number(f[9]);
    const repeat = repeatCol >= 0 && f[repeatCol] !== undefined && f[repeatCol] !== '' ? Number(f[repeatCol]) : 10;
    const hold = holdCol >= 0 && f[holdCol] !== undefined && f[holdCol] !== '' ? Number(f[holdCol]) : 0;
    const problems: string[] = [];
    if (seen.has(id)) problems.push(t('alarmSet.csv.idTwice', id));
    seen.add(id);
    if (!f[2]) problems.push(t('alarmSet.csv.noTag'));
    else if (tagIdOf(tagMap, f[2]) === null) problems.push(t('alarmSet.csv.unknownTag', f[2]));
    if (!(CONDITIONS as readonly string[]).includes(condition)) problems.push(t('alarmSet.csv.badCondition', condition));
    if (!Number.isFinite(threshold)) problems.push(t('alarmSet.csv.badThreshold', thresholdText));
    if (!(SEVERITIES as readonly string[]).includes(severity)) problems.push(t('alarmSet.csv.badSeverity', severity));
    if (!(SOUNDS as readonly string[]).includes(sound) && !sound.startsWith('custom_')) problems.push(t('alarmSet.csv.badSound', sound));
    if (!Number.isFinite(duration) || duration < 0 || duration > 600) problems.push(t('alarmSet.csv.badNumber', 'soundDuration', f[9]));
    if (!Number.isFinite(repeat) || repeat < 0) problems.push(t('alarmSet.csv.badNumber', 'soundRepeatInterval', String(f[repeatCol])));
    if (!Number.isFinite(hold) || hold < 0) problems.push(t('alarmSet.csv.badNumber', 'holdSeconds', String(f[holdCol])));
    if (problems.length > 0) {
      bad(problems.join(', '));
      continue;
    }
    read.push({
      id,
      name: f[1],
      tagName: f[2],
      condition,
      threshold,
      severity,
      message: f[6],
      enabled: f[7] === 'true',
      sound,
      customSoundName: '',
      customSoundData: '',
      soundDuration: duration,
      soundRepeatInterval: repeat,
      holdSeconds: Math.floor(hold),
    });
  }
  if (errors.length > 0) return { ok: false, errors };
  const out = [...rules];
  let replaced = 0;
  let added = 0;
  for (const r of read) {
    const at = out.findIndex((x) => x.id === r.id);
    if (at >= 0) {
      const old = out[at];
      out[at] = old.sound === r.sound ? { ...r, customSoundName: old.customSoundName, customSoundData: old.customSoundData } : r;
      replaced++;
    } else {
      out.push(r);
      added++;
    }
  }
  return { ok: true, rules: out, replaced, added };
}
