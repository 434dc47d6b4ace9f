// Names and labels the editor gives components: placement names, unique
// labels, the next label of a copy, and the bindings that follow a label.
import { NON_TAG_KEYS, type PageComponent } from './model';

// Written into the components' labels, so not translated.
const LABEL_BASES: Record<string, string> = { Boiler: '보일러', SettingButton: '설정버튼', ChangeImage: 'FrameImage' };

export function labelBaseForType(type: string): string {
  return LABEL_BASES[type] ?? type;
}

/** `<Type>`, or `<Type>_<n+1>` when `<Type>` … `<Type>_<n>` exist (case-insensitive). */
export function placementName(type: string, names: readonly string[]): string {
  const lower = new Set(names.map((n) => n.toLowerCase()));
  if (!lower.has(type.toLowerCase())) return type;
  let n = 2;
  while (lower.has(`${type}_${n}`.toLowerCase())) n++;
  return `${type}_${n}`;
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The highest trailing number among labels that start with the base (0 when none). */
function highestTrailing(base: string, labels: readonly string[]): number {
  const re = new RegExp(`^${escapeRe(base)}(\\d+)$`);
  let hi = 0;
  for (const l of labels) {
    const m = re.exec(l);
    if (m) hi = Math.max(hi, Number(m[1]));
  }
  return hi;
}

/** The base when no label equals it, else base + (highest trailing number + 1). */
export function nextLabel(base: string, labels: readonly string[]): string {
  if (!labels.includes(base)) return base;
  return `${base}${highestTrailing(base, labels) + 1}`;
}

const NO_UNIQUE_LABEL = new Set(['DashboardCard', 'Text', 'Label', 'Title', 'SymbolText', 'ValueBox']);

/** On saving a component's settings: a label taken by another component becomes base + next number. */
export function uniqueLabelOnSave(c: PageComponent, others: readonly PageComponent[]): string | undefined {
  if (NO_UNIQUE_LABEL.has(c.type)) return c.label;
  const mine = c.label || c.type;
  const taken = others.filter((o) => o.id !== c.id).map((o) => o.label || o.type);
  if (!taken.includes(mine)) return c.label;
  const base = mine.replace(/\d+$/, '');
  return `${base}${highestTrailing(base, taken) + 1}`;
}

/** A copy's label base: trailing digits removed, then "(Copy)" / "(Dup)" with the spaces before them. */
export function copyBase(label: string): string {
  return label.replace(/\d+$/, '').replace(/\s*\((copy|dup)\)/gi, '');
}

function lastNumber(s: string): number | null {
  const m = /(\d+)(?!.*\d)/.exec(s);
  return m ? Number(m[1]) : null;
}

/** Raises the last run of digits of every string binding by d (> 0); button values stay as they are. */
export function incrementBindings(tags: Record<string, unknown> | undefined, d: number): Record<string, unknown> {
  const out: Record<string, unknown> = { ...(tags ?? {}) };
  if (d <= 0) return out;
  for (const [role, v] of Object.entries(out)) {
    if (NON_TAG_KEYS.has(role) || typeof v !== 'string') continue;
    out[role] = v.replace(/(\d+)(?!.*\d)/, (run) => String(Number(run) + d));
  }
  return out;
}

/** The next free label of a copy and its bindings moved by the label's number step. */
export function copyLabelAndTags(
  c: PageComponent,
  labels: readonly string[],
  keepBindings: boolean,
): { label: string | undefined; tags: Record<string, unknown> } {
  const tags = { ...(c.tags ?? {}) };
  if (typeof c.label !== 'string' || c.label === '') return { label: c.label, tags };
  const base = copyBase(c.label);
  // Numbered siblings count as taking the base: Pump9 beside Pump10 is copied as Pump11.
  const taken = labels.includes(base) || highestTrailing(base, labels) > 0;
  const label = taken ? `${base}${highestTrailing(base, labels) + 1}` : base;
  if (keepBindings) return { label, tags };
  const d = (lastNumber(label) ?? 1) - (lastNumber(c.label) ?? 1);
  return { label, tags: incrementBindings(tags, d) };
}
