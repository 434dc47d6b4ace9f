// Pure rules of the data collection dialog: the history folder, the default
// and new models, old log folders moved to the history folder, renaming and
// tag choice moving the save path, and the checks of saving.
export interface CollectionModel {
  id: string;
  name: string;
  method: 'INTERVAL' | 'EVENT';
  interval: string;
  tags: string[];
  unit: string;
  savePath: string;
  saveMethod: SaveMethod;
  retentionDays: number;
  retentionMB: number;
  [k: string]: unknown;
}

export type SaveMethod = '오래된 파일 삭제' | '백업 후 삭제' | '용량 초과 시 멈춤';
export const SAVE_METHODS: readonly SaveMethod[] = ['오래된 파일 삭제', '백업 후 삭제', '용량 초과 시 멈춤'];
export const INTERVALS = ['5분', '10분', '15분', '30분', '1시간', '1일'] as const;
export const UNITS = ['%', '℃', 'mm', '㎥', 'ppm', 'V', 'A', 'kW', 'kWh', 'bar'] as const;
export const DEFAULT_NAME = '기본 수집 모델';
export const NEW_NAME = '새 수집 모델';

export const BROWSER_HISTORY_FOLDER = 'Documents\\Ombrel\\history';

const sepOf = (path: string) => (path.includes('\\') || !path.includes('/') ? '\\' : '/');
export const joinPath = (folder: string, name: string) => `${folder.replace(/[\\/]+$/, '')}${sepOf(folder)}${name}`;

/** "<documents folder>\Ombrel\history" from the desktop's product folder, else the browser's text. */
export function historyFolder(productFolder: string | null): string {
  return productFolder ? joinPath(productFolder, 'history') : BROWSER_HISTORY_FOLDER;
}

export function defaultModel(folder: string): CollectionModel {
  return {
    id: 'default',
    name: DEFAULT_NAME,
    method: 'INTERVAL',
    interval: '15분',
    tags: [],
    unit: '',
    savePath: joinPath(folder, DEFAULT_NAME),
    saveMethod: '오래된 파일 삭제',
    retentionDays: 30,
    retentionMB: 1000,
  };
}

/** A stored model with the dialog's defaults for what it lacks. */
export function modelOf(v: unknown, folder: string): CollectionModel {
  const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  const d = defaultModel(folder);
  const text = (x: unknown, f: string) => (typeof x === 'string' ? x : f);
  const num = (x: unknown, f: number) => (typeof x === 'number' && Number.isFinite(x) ? x : typeof x === 'string' && x.trim() !== '' && Number.isFinite(Number(x)) ? Number(x) : f);
  return {
    ...o,
    id: text(o.id, d.id),
    name: text(o.name, ''),
    method: o.method === 'EVENT' ? 'EVENT' : 'INTERVAL',
    interval: text(o.interval, d.interval),
    tags: Array.isArray(o.tags) ? o.tags.filter((t): t is string => typeof t === 'string') : [],
    unit: text(o.unit, ''),
    savePath: text(o.savePath, ''),
    saveMethod: (SAVE_METHODS as readonly string[]).includes(text(o.saveMethod, '')) ? (o.saveMethod as SaveMethod) : d.saveMethod,
    retentionDays: num(o.retentionDays, d.retentionDays),
    retentionMB: num(o.retentionMB, d.retentionMB),
  };
}

const LEGACY = /^(.*?)(appdata[\\/]roaming[\\/]ombrel[\\/]logs|documents[\\/]ombrel[\\/]logs)([\\/].*)?$/i;

/** Save paths under the old log folders moved into the history folder; `changed` when any moved. */
export function moveLegacyPaths(models: readonly CollectionModel[], folder: string): { models: CollectionModel[]; changed: boolean } {
  let changed = false;
  const out = models.map((m) => {
    const hit = LEGACY.exec(m.savePath);
    if (!hit) return m;
    changed = true;
    const rest = (hit[3] ?? '').replace(/^[\\/]+/, '');
    return { ...m, savePath: rest ? joinPath(folder, rest.replace(/[\\/]/g, sepOf(folder))) : folder };
  });
  return { models: out, changed };
}

export function newModel(models: readonly CollectionModel[], folder: string, nowMs: number): CollectionModel {
  const name = `${NEW_NAME} ${models.length + 1}`;
  return { ...defaultModel(folder), id: `coll_${nowMs}`, name, savePath: joinPath(folder, name) };
}

/** Renaming moves the save path to the history folder under the new name, whatever was chosen before. */
export function renamed(m: CollectionModel, name: string, folder: string): CollectionModel {
  return { ...m, name, savePath: joinPath(folder, name) };
}

/** The chosen tag becomes the only one; a model still carrying a default name takes the tag's name. */
export function withTag(m: CollectionModel, tagId: string, tagName: string, folder: string): CollectionModel {
  const next = { ...m, tags: [tagId] };
  const defaultNamed = m.name === DEFAULT_NAME || m.name.startsWith(NEW_NAME);
  return defaultNamed && tagName ? renamed(next, tagName, folder) : next;
}

export type Field = 'name' | 'savePath' | 'method' | 'interval' | 'unit' | 'tags' | 'retentionMB' | 'retentionDays';

/** The fields that stop a save (outlined in red). */
export function missingFields(m: CollectionModel): Field[] {
  const out: Field[] = [];
  if (!m.name.trim()) out.push('name');
  if (!m.savePath.trim()) out.push('savePath');
  if (m.method !== 'INTERVAL' && m.method !== 'EVENT') out.push('method');
  if (m.method === 'INTERVAL') {
    const preset = (INTERVALS as readonly string[]).includes(m.interval);
    if (!preset && !(/^\d+$/.test(m.interval.trim()) && Number(m.interval) >= 1)) out.push('interval');
  }
  if (!m.unit.trim()) out.push('unit');
  if (m.tags.length === 0) out.push('tags');
  if (!(Number.isInteger(m.retentionMB) && m.retentionMB >= 100)) out.push('retentionMB');
  if (!(Number.isInteger(m.retentionDays) && m.retentionDays >= 1)) out.push('retentionDays');
  return out;
}

/** The model as stored: an EVENT model carries no interval. */
export function storedModel(m: CollectionModel): CollectionModel {
  if (m.method !== 'EVENT') return { ...m, interval: m.interval.trim() };
  const { interval: _drop, ...rest } = m;
  return rest as CollectionModel;
}

/** The list with `m` put in its place (by id), or added at the end. */
export function putModel(models: readonly CollectionModel[], m: CollectionModel): CollectionModel[] {
  const i = models.findIndex((x) => x.id === m.id);
  return i >= 0 ? models.map((x, k) => (k === i ? m : x)) : [...models, m];
}
