// What the component settings dialog edits, decided from the type's
// descriptor: its tabs, the inputs of each field family, the checks a save
// must pass, the one-binding tag clipboard and the page rename a page title
// carries along.
import { isPipeName, type SettingsField } from '../../components/descriptor';
import type { MessageKey } from '../../messages';
import type { Page, PageComponent } from '../../pages/model';

export type SettingsTab = 'tag' | 'behaviour' | 'style' | 'value' | 'table';
export type InputKind = 'bool' | 'number' | 'text' | 'colour' | 'select' | 'image' | 'images' | 'page';

export interface FieldSpec {
  /** A top-level key, or "style.x" / "config.x". */
  path: string;
  kind: InputKind;
  tab: SettingsTab;
  options?: readonly (string | number)[] | ((c: PageComponent) => readonly (string | number)[]);
  min?: number;
  max?: number;
  /** Allowed steps from `min` (1: whole numbers). */
  step?: number;
  /** Shown while the field is unset. */
  def?: unknown;
  /** The field only applies to some types of the family. */
  when?: (c: PageComponent) => boolean;
}

const UNITS = ['', '°C', '°F', '%', 'bar', 'kPa', 'MPa', 'psi', 'L/min', 'm³/h', 'kW', 'kWh', 'Hz', 'A', 'V', 'rpm', 'mm', 'm', 'ppm'];
const ALIGN = ['left', 'center', 'right'];
const WEIGHTS = [300, 400, 500, 600, 700, 900];
const LINE_TYPES = ['solid', 'dashed', 'longDash', 'dotted', 'dashDot', 'dashDotDot'];
/** A coloured lamp may become another colour's lamp. */
const COLOURED_LAMPS = ['RedLamp', 'GreenLamp', 'BlueLamp', 'YellowLamp', 'OrangeLamp', 'CyanLamp', 'WhiteLamp'];
const LAYOUT_RATIOS = ['auto', '9:1', '8:2', '7:3', '6:4', '5:5', '4:6', '3:7', '2:8', '1:9'];

const num = (path: string, tab: SettingsTab, min: number, max: number, extra: Partial<FieldSpec> = {}): FieldSpec => ({ path, kind: 'number', tab, min, max, ...extra });
const bool = (path: string, tab: SettingsTab, def = false): FieldSpec => ({ path, kind: 'bool', tab, def });
const text = (path: string, tab: SettingsTab): FieldSpec => ({ path, kind: 'text', tab });
const colour = (path: string, tab: SettingsTab = 'style'): FieldSpec => ({ path, kind: 'colour', tab });
const select = (path: string, tab: SettingsTab, options: FieldSpec['options'], def?: unknown): FieldSpec => ({ path, kind: 'select', tab, options, def });

/** The label's look, offered for every type. */
export const LABEL_STYLE: readonly FieldSpec[] = [
  num('style.labelFontSize', 'style', 6, 72),
  colour('style.labelColor'),
  text('style.labelFontFamily', 'style'),
  select('style.labelFontWeight', 'style', ['', 'normal', 'bold', '100', '300', '500', '700', '900']),
];

const GRADIENT = [bool('style.useGradient', 'style'), colour('style.gradientStart'), colour('style.gradientEnd')];

/** The inputs of each field family ("text" and "actionValue" are laid out by the dialog itself). */
export const FIELD_SPECS: Readonly<Record<SettingsField, readonly FieldSpec[]>> = {
  text: [],
  actionValue: [],
  styleOnly: [],
  behaviourStyle: [],
  switchOptions: [bool('useSplitTags', 'tag'), bool('invertAction', 'behaviour')],
  valueFormat: [
    select('style.unit', 'value', UNITS),
    select('style.decimals', 'value', ['', 0, 1, 2, 3, 4]),
    colour('style.textColor'),
    text('style.fontFamily', 'style'),
    num('style.fontSize', 'style', 8, 200),
    select('style.fontWeight', 'style', ['', ...WEIGHTS]),
    select('style.textAlign', 'style', ['', ...ALIGN]),
    colour('style.backgroundColor'),
  ],
  toasts: [text('toastOn', 'behaviour'), text('toastOff', 'behaviour')],
  useSplitTags: [bool('useSplitTags', 'tag')],
  useValTag: [bool('useValTag', 'tag')],
  useStsTag: [bool('useStsTag', 'tag')],
  tankMode: [select('tankMode', 'behaviour', ['single', 'dual'], 'single')],
  showLevelLabel: [bool('showLevelLabel', 'style', true)],
  levelFontSize: [num('levelFontSize', 'style', 8, 72)],
  levelTextColor: [colour('levelTextColor')],
  pumpCount: [select('pumpCount', 'behaviour', [1, 2, 3], 3)],
  color: [colour('color')],
  usePumpSts: [bool('usePumpSts', 'tag')],
  useSinglePump: [bool('useSinglePump', 'behaviour')],
  fontSize: [num('style.fontSize', 'style', 8, 200)],
  textColor: [colour('style.textColor')],
  textStyle: [
    num('style.fontSize', 'style', 8, 200),
    text('style.fontFamily', 'style'),
    select('style.fontWeight', 'style', ['', ...WEIGHTS]),
    select('style.textAlign', 'style', ['', ...ALIGN]),
    colour('style.textColor'),
  ],
  visibility: [bool('style.useAdvancedVisibility', 'behaviour'), bool('style.visibilityInvert', 'behaviour')],
  statusTexts: [
    select('statusMode', 'behaviour', ['both', 'text', 'image'], 'both'),
    text('onText', 'behaviour'),
    text('offText', 'behaviour'),
    colour('onTextColor'),
    colour('offTextColor'),
    num('onTextSize', 'style', 8, 72),
    num('offTextSize', 'style', 8, 72),
    colour('onBgColor'),
    colour('offBgColor'),
    { path: 'onImage', kind: 'image', tab: 'style' },
    { path: 'offImage', kind: 'image', tab: 'style' },
  ],
  frames: [
    { path: 'frames', kind: 'images', tab: 'behaviour', max: 8 },
    num('frameInterval', 'behaviour', 50, 5000, { step: 50, def: 1000 }),
    { path: 'offImage', kind: 'image', tab: 'behaviour' },
  ],
  image: [
    { path: 'src', kind: 'image', tab: 'behaviour' },
    select('animationType', 'behaviour', ['', 'gif', 'frames']),
    bool('style.enableZoomOnClick', 'behaviour'),
    num('style.opacity', 'style', 0, 1),
  ],
  lampMode: [
    select('style.lampMode', 'behaviour', (c) => (c.type === 'LampLED' ? ['default', 'blink'] : ['default', 'blink', 'fade', 'color']), 'default'),
    { ...select('type', 'style', COLOURED_LAMPS), when: (c) => COLOURED_LAMPS.includes(c.type) },
  ],
  pipeStyle: [
    { ...text('points', 'style'), when: (c) => c.type === 'Pipe' },
    colour('style.strokeColor'),
    select('style.pipeSize', 'style', ['', 6, 8, 10, 14, 20, 28, 36, 40]),
    select('style.lineType', 'style', LINE_TYPES, 'solid'),
    ...GRADIENT,
  ],
  arrowStyle: [
    text('points', 'style'),
    select('style.arrowHeadSize', 'style', ['small', 'medium', 'large'], 'medium'),
    select('style.arrowHeadStyle', 'style', ['filled', 'open', 'diamond'], 'filled'),
    bool('style.doubleArrow', 'style'),
    colour('style.strokeColor'),
    num('style.strokeWidth', 'style', 1, 20),
    select('style.lineType', 'style', LINE_TYPES, 'solid'),
  ],
  shapeStyle: [
    colour('color'),
    colour('style.backgroundColor'),
    colour('style.strokeColor'),
    num('style.strokeWidth', 'style', 0, 20),
    num('style.cornerRadius', 'style', 0, 100),
    num('style.opacity', 'style', 0, 1),
    select('style.lineType', 'style', LINE_TYPES, 'solid'),
    ...GRADIENT,
  ],
  cardStyle: [
    bool('style.useHeader', 'behaviour', true),
    colour('style.textColor'),
    num('style.fontSize', 'style', 8, 72),
    select('style.textAlign', 'style', ['', ...ALIGN]),
    colour('style.backgroundColor'),
    colour('style.strokeColor'),
    num('style.strokeWidth', 'style', 0, 10),
    num('style.cornerRadius', 'style', 0, 50, { def: 12 }),
  ],
  buttonStyle: [
    colour('style.backgroundColor'),
    colour('style.textColor'),
    colour('style.strokeColor'),
    num('style.strokeWidth', 'style', 0, 20),
    num('style.bgOpacity', 'style', 0, 1),
    num('style.fontSize', 'style', 8, 72),
    bool('style.useAnimation', 'style'),
  ],
  settingValue: [
    num('style.min', 'behaviour', -1e12, 1e12),
    num('style.max', 'behaviour', -1e12, 1e12),
    bool('style.useKeypad', 'behaviour', true),
    select('style.layoutRatio', 'style', LAYOUT_RATIOS, 'auto'),
    text('style.unit', 'behaviour'),
    num('style.decimals', 'behaviour', 0, 6, { step: 1 }),
    num('style.buttonGap', 'style', 0, 200, { def: 10 }),
    colour('style.textColor'),
    colour('style.backgroundColor'),
  ],
  navigation: [
    { path: 'targetPage', kind: 'page', tab: 'behaviour' },
    select('variant', 'behaviour', ['none', 'default', 'alarm', 'energy', 'trend', 'schedule', 'settings', 'logic'], 'none'),
    select('style.textAlign', 'style', ['', ...ALIGN]),
    num('style.labelFontSize', 'style', 6, 72),
    select('style.labelFontWeight', 'style', ['', 'normal', 'bold', '100', '300', '500', '700', '900']),
  ],
  tableConfig: [
    num('config.rows', 'table', 1, 200, { step: 1, def: 4 }),
    num('config.cols', 'table', 1, 50, { step: 1, def: 3 }),
    select('config.template', 'table', ['classic', 'cyber', 'steel', 'orange'], 'classic'),
    bool('config.headerRow', 'table', true),
    bool('config.boldHeader', 'table', true),
    bool('config.boldCol1', 'table'),
    num('style.fontSize', 'style', 8, 72, { def: 14 }),
  ],
  rating: [text('rating', 'behaviour')],
  mockValue: [num('mockValue', 'behaviour', -1e12, 1e12)],
  powerLabels: [
    { ...text('alarmLabel', 'behaviour'), when: (c) => c.type === 'PowerStatusLamp' },
    { ...text('subLabel', 'behaviour'), when: (c) => c.type === 'PowerStatusLamp' },
    { ...text('ctLabel', 'behaviour'), when: (c) => c.type === 'PowerFeederVCB' },
  ],
  orientation: [select('orientation', 'style', ['', 'v'])],
  detailTitle: [text('detailTitle', 'behaviour')],
};

/** The dialog's tabs for a type. */
export function tabsFor(type: string, fields: readonly SettingsField[]): SettingsTab[] {
  if (fields.includes('styleOnly') || (isPipeName(type) && type !== 'PipeHeatingCoil')) return ['style'];
  if (fields.includes('behaviourStyle')) return ['behaviour', 'style'];
  if (fields.includes('tableConfig')) return ['table', 'style'];
  if (fields.includes('valueFormat')) return ['value', 'behaviour'];
  return ['tag', 'behaviour', 'style'];
}

/** The tab a field shows on: its own, else the behaviour tab, else the first. */
export function tabOf(home: SettingsTab, tabs: readonly SettingsTab[]): SettingsTab {
  if (tabs.includes(home)) return home;
  return tabs.includes('behaviour') ? 'behaviour' : tabs[0];
}

/** The tab of the tag bindings: the tag tab, else the value tab (a value box's tag is its value), else the behaviour tab. */
export function roleTab(tabs: readonly SettingsTab[]): SettingsTab {
  return tabs.includes('tag') ? 'tag' : tabs.includes('value') ? 'value' : tabOf('behaviour', tabs);
}

/** The inputs of a component's type, each path once, in the families' order, then the label's look. */
export function specsFor(c: PageComponent, fields: readonly SettingsField[]): FieldSpec[] {
  const out: FieldSpec[] = [];
  const seen = new Set<string>();
  for (const s of [...fields.flatMap((f) => FIELD_SPECS[f]), ...LABEL_STYLE]) {
    if (seen.has(s.path) || (s.when && !s.when(c))) continue;
    seen.add(s.path);
    out.push(s);
  }
  return out;
}

export function optionsOf(s: FieldSpec, c: PageComponent): readonly (string | number)[] {
  return typeof s.options === 'function' ? s.options(c) : (s.options ?? []);
}

export function getPath(c: PageComponent, path: string): unknown {
  const [head, key] = path.split('.', 2);
  if (key === undefined) return c[head];
  const box = c[head];
  return box && typeof box === 'object' ? (box as Record<string, unknown>)[key] : undefined;
}

/** The component with the field set; undefined removes it. */
export function setPath(c: PageComponent, path: string, v: unknown): PageComponent {
  const [head, key] = path.split('.', 2);
  if (key === undefined) {
    const out: PageComponent = { ...c, [head]: v };
    if (v === undefined) delete out[head];
    return out;
  }
  const box = { ...((c[head] as Record<string, unknown> | undefined) ?? {}), [key]: v };
  if (v === undefined) delete box[key];
  return { ...c, [head]: box };
}

const COLOUR = /^(#[0-9a-f]{3,4}|#[0-9a-f]{6}|#[0-9a-f]{8}|rgba?\(\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*[\d.]+%?\s*(,\s*[\d.]+%?\s*)?\)|transparent|[a-z]+)$/i;

export type FieldErrors = Record<string, MessageKey>;

/** Why each field may not be saved as typed; empty when the draft can be saved. */
export function validate(c: PageComponent, specs: readonly FieldSpec[]): FieldErrors {
  const errors: FieldErrors = {};
  for (const s of specs) {
    const v = getPath(c, s.path);
    if (v === undefined || v === null || v === '') continue;
    if (s.kind === 'number') {
      const n = typeof v === 'number' ? v : Number(String(v).trim());
      if (!Number.isFinite(n)) errors[s.path] = 'components.eq5.error.number';
      else if ((s.min !== undefined && n < s.min) || (s.max !== undefined && n > s.max)) errors[s.path] = 'components.eq5.error.range';
      else if (s.step !== undefined && Math.abs((n - (s.min ?? 0)) / s.step - Math.round((n - (s.min ?? 0)) / s.step)) > 1e-9) errors[s.path] = 'components.eq5.error.step';
    } else if (s.kind === 'colour' && !COLOUR.test(String(v).trim())) errors[s.path] = 'components.eq5.error.colour';
    else if (s.kind === 'select' && !optionsOf(s, c).some((o) => String(o) === String(v))) errors[s.path] = 'components.eq5.error.option';
    else if (s.kind === 'images' && Array.isArray(v) && s.max !== undefined && v.length > s.max) errors[s.path] = 'components.eq5.error.tooMany';
  }
  const min = Number(getPath(c, 'style.min'));
  const max = Number(getPath(c, 'style.max'));
  if (specs.some((s) => s.path === 'style.max') && !errors['style.max'] && getPath(c, 'style.min') !== undefined && getPath(c, 'style.max') !== undefined && getPath(c, 'style.min') !== '' && getPath(c, 'style.max') !== '' && min > max)
    errors['style.max'] = 'components.eq5.error.minMax';
  return errors;
}

/** The draft as saved: numbers typed as text become numbers, emptied fields go. */
export function normalise(c: PageComponent, specs: readonly FieldSpec[]): PageComponent {
  let out = c;
  for (const s of specs) {
    const v = getPath(out, s.path);
    if (v === '' && s.path !== 'style.unit' && s.path !== 'style.decimals') out = setPath(out, s.path, undefined);
    else if (s.kind === 'number' && typeof v === 'string') out = setPath(out, s.path, Number(v.trim()));
  }
  return out;
}

/** The value of a select as stored: the option it names (numbers stay numbers). */
export function optionValue(s: FieldSpec, c: PageComponent, shown: string): unknown {
  if (shown === '') return '';
  return optionsOf(s, c).find((o) => String(o) === shown) ?? shown;
}

// The tag clipboard holds one binding, kept in per-window storage.
export const TAG_CLIPBOARD_KEY = 'scada_tag_clipboard';

export interface TagClip {
  tagId: string;
  name: string;
  /** The role it was copied from. */
  field: string;
}

/** The binding of a role as a clip; nothing for an unbound role. */
export function copyBinding(c: PageComponent, role: string, nameOf: (id: string) => string): TagClip | null {
  const id = c.tags?.[role];
  return typeof id === 'string' && id !== '' ? { tagId: id, name: nameOf(id), field: role } : null;
}

/** A clip read back from storage; anything not shaped like one is no clip. */
export function parseTagClip(raw: string | null): TagClip | null {
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as Partial<TagClip> | null;
    return v && typeof v.tagId === 'string' && v.tagId !== '' && typeof v.field === 'string' ? { tagId: v.tagId, name: typeof v.name === 'string' ? v.name : v.tagId, field: v.field } : null;
  } catch {
    return null;
  }
}

/** The title a page title component shows: its text, else its label. */
function titleOf(c: PageComponent): string {
  const s = typeof c.text === 'string' && c.text.trim() !== '' ? c.text : typeof c.label === 'string' ? c.label : '';
  return s.trim();
}

/**
 * The page list after saving a component of page `pageId`: a page title
 * given a new title renames its page to it.
 */
export function renameByTitle(pages: readonly Page[], pageId: string, before: PageComponent, after: PageComponent): Page[] | null {
  if (after.type !== 'PageTitle') return null;
  const title = titleOf(after);
  if (title === '' || title === titleOf(before)) return null;
  return pages.map((p) => (p.id === pageId ? { ...p, name: title } : p));
}
