// Pure rules of the schedule view: the week grid (7 days from Sunday, 48
// half-hour slots), its record as stored through the schedule routes and
// back, painting, rectangles, quick add, runs and their editing, weekly
// hours, a day's ranges for the calendar, and the target tree.
export const SLOTS = 48;
export const DAYS = ['일', '월', '화', '수', '목', '금', '토'] as const;

export type Grid = boolean[][];

export interface ScheduleForm {
  grid: Grid;
  effectiveStart: string;
  effectiveEnd: string;
  excludeWeekend: boolean;
  excludeHoliday: boolean;
  inverted: boolean;
  /** As typed; saved as numbers. */
  activeValue: string;
  inactiveValue: string;
}

export function emptyGrid(): Grid {
  return Array.from({ length: 7 }, () => Array<boolean>(SLOTS).fill(false));
}

export function newForm(): ScheduleForm {
  return { grid: emptyGrid(), effectiveStart: '', effectiveEnd: '', excludeWeekend: false, excludeHoliday: false, inverted: false, activeValue: '1', inactiveValue: '0' };
}

/** A stored schedule's data as the editor's form; a grid whose first day lacks 48 slots is an empty week. */
export function formOf(data: unknown): ScheduleForm {
  const f = newForm();
  if (!data || typeof data !== 'object') return f;
  const d = data as Record<string, unknown>;
  const g = d.grid;
  if (Array.isArray(g) && Array.isArray(g[0]) && g[0].length === SLOTS)
    f.grid = Array.from({ length: 7 }, (_, day) => Array.from({ length: SLOTS }, (_, s) => (Array.isArray(g[day]) ? g[day][s] === true : false)));
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  f.effectiveStart = text(d.effectiveStart);
  f.effectiveEnd = text(d.effectiveEnd);
  f.excludeWeekend = d.excludeWeekend === true;
  f.excludeHoliday = d.excludeHoliday === true;
  f.inverted = d.inverted === true;
  if (typeof d.activeValue === 'number' || typeof d.activeValue === 'string') f.activeValue = String(d.activeValue);
  if (typeof d.inactiveValue === 'number' || typeof d.inactiveValue === 'string') f.inactiveValue = String(d.inactiveValue);
  return f;
}

const numberOrZero = (s: string) => {
  const n = Number(s.trim());
  return s.trim() !== '' && Number.isFinite(n) ? n : 0;
};

/** The form as the schedule routes store it: the two values as numbers (0 when unreadable). */
export function dataOf(f: ScheduleForm) {
  return {
    grid: f.grid.map((d) => d.slice()),
    effectiveStart: f.effectiveStart,
    effectiveEnd: f.effectiveEnd,
    excludeWeekend: f.excludeWeekend,
    excludeHoliday: f.excludeHoliday,
    inverted: f.inverted,
    activeValue: numberOrZero(f.activeValue),
    inactiveValue: numberOrZero(f.inactiveValue),
  };
}

const copy = (g: Grid): Grid => g.map((d) => d.slice());

/** Sets the slots from..to (either order, inclusive) of one day. */
export function paintSpan(g: Grid, day: number, from: number, to: number, value: boolean): Grid {
  const out = copy(g);
  for (let s = Math.min(from, to); s <= Math.max(from, to); s++) out[day][s] = value;
  return out;
}

/** Sets every cell of the rectangle between two cells (days × slots). */
export function setRect(g: Grid, a: { day: number; slot: number }, b: { day: number; slot: number }, value: boolean): Grid {
  const out = copy(g);
  for (let d = Math.min(a.day, b.day); d <= Math.max(a.day, b.day); d++)
    for (let s = Math.min(a.slot, b.slot); s <= Math.max(a.slot, b.slot); s++) out[d][s] = value;
  return out;
}

/** Quick add: hours "00".."24" on the chosen days; a start after the end wraps past midnight; equal hours do nothing. */
export function quickSet(g: Grid, startHour: number, endHour: number, days: readonly number[], value: boolean): Grid {
  if (startHour === endHour) return g;
  const out = copy(g);
  const spans = startHour < endHour ? [[startHour * 2, endHour * 2]] : [[startHour * 2, SLOTS], [0, endHour * 2]];
  for (const d of days) for (const [a, b] of spans) for (let s = a; s < b; s++) out[d][s] = value;
  return out;
}

export interface Run {
  day: number;
  /** First slot. */
  start: number;
  /** One past the last slot. */
  end: number;
}

export function runs(g: Grid): Run[] {
  const out: Run[] = [];
  g.forEach((slots, day) => {
    let s = 0;
    while (s < SLOTS) {
      if (!slots[s]) {
        s++;
        continue;
      }
      const start = s;
      while (s < SLOTS && slots[s]) s++;
      out.push({ day, start, end: s });
    }
  });
  return out;
}

const two = (n: number) => String(n).padStart(2, '0');
export const slotTime = (slot: number) => `${two(Math.floor(slot / 2))}:${slot % 2 ? '30' : '00'}`;

export function runText(r: Run): string {
  return `${DAYS[r.day]} ${slotTime(r.start)} ~ ${slotTime(r.end)}`;
}

/** "HH:MM" to a slot boundary, taken to the half hour below; null when unreadable. */
export function timeSlot(text: string): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 24 || min > 59 || (h === 24 && min > 0)) return null;
  return h * 2 + (min >= 30 ? 1 : 0);
}

/** Replaces a run with start..end of the same day; an end of 00:00 is 24:00. */
export function editRun(g: Grid, run: Run, startText: string, endText: string): { grid: Grid } | { error: 'schedule.err.startAfterEnd' | 'schedule.err.time' } {
  const start = timeSlot(startText);
  let end = timeSlot(endText);
  if (start === null || end === null) return { error: 'schedule.err.time' };
  if (end === 0) end = SLOTS;
  if (start >= end) return { error: 'schedule.err.startAfterEnd' };
  const cleared = paintSpan(g, run.day, run.start, run.end - 1, false);
  return { grid: paintSpan(cleared, run.day, start, end - 1, true) };
}

export function activeSlots(g: Grid): number {
  return g.reduce((n, d) => n + d.filter(Boolean).length, 0);
}

/** "주간 합계": active slots × 0.5 h, one decimal. */
export function weeklyHours(g: Grid): string {
  return (activeSlots(g) * 0.5).toFixed(1);
}

/** The active ranges of a weekday as the calendar shows them; none on weekends that are excluded. */
export function dayRanges(f: Pick<ScheduleForm, 'grid' | 'excludeWeekend'>, weekday: number): string[] {
  if (f.excludeWeekend && (weekday === 0 || weekday === 6)) return [];
  return runs(f.grid)
    .filter((r) => r.day === weekday)
    .map((r) => `${slotTime(r.start)} ~ ${slotTime(r.end)}`);
}

export const anyActiveOn = (g: Grid, weekday: number) => g[weekday]?.some(Boolean) ?? false;

export const slotOf = (d: Date) => d.getHours() * 2 + (d.getMinutes() >= 30 ? 1 : 0);

/** The weeks of a month for the calendar: 6 rows of 7 dates (null outside the month). */
export function monthCells(year: number, month: number): Array<Array<number | null>> {
  const first = new Date(year, month, 1).getDay();
  const days = new Date(year, month + 1, 0).getDate();
  const cells: Array<number | null> = [...Array<null>(first).fill(null), ...Array.from({ length: days }, (_, i) => i + 1)];
  while (cells.length % 7) cells.push(null);
  const out: Array<Array<number | null>> = [];
  for (let i = 0; i < cells.length; i += 7) out.push(cells.slice(i, i + 7));
  return out;
}

// The target tree ("scada_schedule_tree").
export interface TreeFolder {
  id: string;
  name: string;
  type: 'folder';
  isOpen: boolean;
  children: TreeNode[];
}
export interface TreeTarget {
  id: string;
  name: string;
  type: 'file';
  tagId: string;
}
export type TreeNode = TreeFolder | TreeTarget;

export function targetsOf(nodes: readonly TreeNode[]): TreeTarget[] {
  return nodes.flatMap((n) => (n.type === 'folder' ? targetsOf(n.children) : [n]));
}

/** Every stored schedule whose tag is not in the tree is added at its root. */
export function withStored(tree: readonly TreeNode[], ids: readonly string[]): TreeNode[] {
  const have = new Set(targetsOf(tree).map((t) => t.tagId));
  const add = ids.filter((id, i) => !have.has(id) && ids.indexOf(id) === i).map((id): TreeTarget => ({ id, name: id, type: 'file', tagId: id }));
  return [...tree, ...add];
}

export function parseTree(text: string | null): TreeNode[] {
  try {
    const v = JSON.parse(text ?? '[]') as unknown;
    return Array.isArray(v) ? (v.filter((n) => n && typeof n === 'object' && typeof (n as TreeNode).id === 'string') as TreeNode[]) : [];
  } catch {
    return [];
  }
}

/** The tree without the node of `id` (and, for a folder, what it holds); also which targets went. */
export function removeNode(nodes: readonly TreeNode[], id: string): { tree: TreeNode[]; removed: TreeTarget[] } {
  const removed: TreeTarget[] = [];
  const walk = (ns: readonly TreeNode[]): TreeNode[] =>
    ns.flatMap((n): TreeNode[] => {
      if (n.id === id) {
        removed.push(...(n.type === 'folder' ? targetsOf(n.children) : [n]));
        return [];
      }
      return n.type === 'folder' ? [{ ...n, children: walk(n.children) }] : [n];
    });
  return { tree: walk(nodes), removed };
}

/** Moves a node into a folder (or to the root when `folderId` is null). */
export function moveNode(nodes: readonly TreeNode[], id: string, folderId: string | null): TreeNode[] {
  let moving: TreeNode | null = null;
  const take = (ns: readonly TreeNode[]): TreeNode[] =>
    ns.flatMap((n): TreeNode[] => {
      if (n.id === id) {
        moving = n;
        return [];
      }
      return n.type === 'folder' ? [{ ...n, children: take(n.children) }] : [n];
    });
  const rest = take(nodes);
  if (!moving) return nodes.slice();
  if (folderId === null) return [...rest, moving];
  let placed = false;
  const put = (ns: TreeNode[]): TreeNode[] =>
    ns.map((n) => {
      if (n.type !== 'folder') return n;
      if (n.id === folderId) {
        placed = true;
        return { ...n, isOpen: true, children: [...n.children, moving!] };
      }
      return { ...n, children: put(n.children) };
    });
  const out = put(rest);
  return placed ? out : nodes.slice();
}

export function mapNodes(nodes: readonly TreeNode[], fn: (n: TreeNode) => TreeNode): TreeNode[] {
  return nodes.map((n) => {
    const m = fn(n);
    return m.type === 'folder' ? { ...m, children: mapNodes(m.children, fn) } : m;
  });
}
