// A component type's facts in one record: what the palette shows, how big it
// is placed and with which fields, which tag roles it offers, what a click in
// monitoring does, which settings it has, and how it is drawn in each theme.
// Every file `<group folder>/<TypeName>.tsx` exports one as `descriptor`;
// a table file may export several as `descriptors`.
import type { MessageKey } from '../messages';
import type { ControlKind } from '../pages/control';
import type { PageComponent } from '../pages/model';
import { greyBox } from './GreyBox';
import type { LampShape } from './looks';
import type { Drawer, Look } from './types';

/** Palette groups, in the palette's order. */
export const GROUPS = [
  'basic',
  'buttons',
  'advanced',
  'controllers',
  'buildings',
  'overview',
  'heatSource',
  'refrigeration',
  'tanks',
  'pumps',
  'drainage',
  'airConditioning',
  'hvacGraphics',
  'fans',
  'flowMeters',
  'motors',
  'pipes',
  'power',
  'lamps',
] as const;
export type GroupId = (typeof GROUPS)[number];

/** The control kinds that write a tag when clicked. */
export type WriteKind = Exclude<ControlKind, 'symbol'>;

/**
 * What a click in monitoring does: a control write of its kind, moving to a
 * page, opening the schedule view, the setting button's value entry, the
 * status list of the bound tags, the drawing enlarged over the whole page
 * (`fullView`), the power detail window (whose buttons write through the
 * control handler), or nothing.
 */
export type ClickKind = WriteKind | 'navigate' | 'schedule' | 'setting' | 'status' | 'fullView' | 'powerDetail' | 'none';

/**
 * Fields of the settings dialog beside the label, its style, the tag roles
 * and the disable/hide rule. A name is one field or a family of fields the
 * dialog lays out together; 'styleOnly' and 'behaviourStyle' choose the
 * dialog's tabs (else: tag, behaviour and style).
 */
export type SettingsField =
  | 'text'
  | 'actionValue'
  | 'switchOptions'
  | 'valueFormat'
  | 'toasts'
  | 'useSplitTags'
  | 'useValTag'
  | 'useStsTag'
  | 'tankMode'
  | 'showLevelLabel'
  | 'levelFontSize'
  | 'levelTextColor'
  | 'pumpCount'
  | 'color'
  | 'usePumpSts'
  | 'useSinglePump'
  | 'fontSize'
  | 'textColor'
  | 'textStyle'
  | 'visibility'
  | 'statusTexts'
  | 'frames'
  | 'image'
  | 'lampMode'
  | 'pipeStyle'
  | 'arrowStyle'
  | 'shapeStyle'
  | 'cardStyle'
  | 'buttonStyle'
  | 'settingValue'
  | 'navigation'
  | 'tableConfig'
  | 'rating'
  | 'mockValue'
  | 'powerLabels'
  | 'orientation'
  | 'detailTitle'
  | 'styleOnly'
  | 'behaviourStyle';

export interface PaletteEntry {
  group: GroupId;
  /** Position within the group. */
  rank: number;
  /** The lamp shapes of the palette place a "Lamp" of that shape. */
  lampShape?: LampShape;
}

export interface ComponentDescriptor {
  type: string;
  /** Palette caption; types outside the palette may have none. */
  caption: MessageKey | null;
  palette: PaletteEntry | null;
  /** Width and height on placement. */
  size: readonly [number, number];
  /** Tag roles the settings dialog offers (beside any role already bound). */
  roles: (c: PageComponent) => readonly string[];
  /** Fields set on placement, beside the common keys, for the placed size. */
  place: (w: number, h: number) => Partial<PageComponent>;
  settings: readonly SettingsField[];
  click: ClickKind;
  draw: Drawer;
  /** Named colours of the drawing per theme, handed to it as `ctx.look`. */
  looks: { light: Look; dark: Look };
  /** Moves with the clock in monitoring. */
  animates: (c: PageComponent) => boolean;
  /** Dragged as a line: snapped by its ends rather than its box. */
  lineLike: boolean;
  /** The disable/hide rule never applies (images and equipment). */
  conditionExempt: boolean;
}

export interface DescriptorInput extends Partial<Omit<ComponentDescriptor, 'roles' | 'looks'>> {
  type: string;
  roles?: readonly string[] | ((c: PageComponent) => readonly string[]);
  /** One look for both themes, or one per theme. */
  looks?: Look | { light: Look; dark: Look };
}

const PIPE_STYLE = { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } as const;

/** Names containing "Pipe" make the pipe family: pipe style on placement, no roles, dragged as lines. */
export function isPipeName(type: string): boolean {
  return type.includes('Pipe');
}

const NO_LOOK: Look = {};

/** A descriptor with the defaults filled: a 60 × 60 grey box offering `sts` and `val`, whose click shows its status. */
export function defineComponent(d: DescriptorInput): ComponentDescriptor {
  const pipe = isPipeName(d.type);
  const roles = d.roles ?? (pipe ? [] : ['sts', 'val']);
  const looks = d.looks === undefined ? { light: NO_LOOK, dark: NO_LOOK } : 'light' in d.looks && 'dark' in d.looks ? (d.looks as { light: Look; dark: Look }) : { light: d.looks as Look, dark: d.looks as Look };
  return {
    caption: null,
    palette: null,
    size: [60, 60],
    place: () => (pipe ? { style: { ...PIPE_STYLE } } : {}),
    settings: [],
    click: 'status',
    draw: greyBox,
    animates: () => false,
    lineLike: pipe,
    conditionExempt: false,
    ...d,
    roles: typeof roles === 'function' ? roles : () => roles,
    looks,
  };
}

/** The pipe placement style, for pipe types that add fields of their own. */
export function pipeStyle(): Record<string, unknown> {
  return { ...PIPE_STYLE };
}

export interface TableRow {
  /** Palette position in the table's group; absent: outside the palette. */
  rank?: number;
  roles?: readonly string[] | ((c: PageComponent) => readonly string[]);
  size?: readonly [number, number];
  click?: ClickKind;
  exempt?: boolean;
}

/**
 * Descriptors of types with no drawing of their own from a table of their
 * facts; palette types take their caption from `components.type.<name>`.
 */
export function describeTable(group: GroupId, rows: Record<string, TableRow>): ComponentDescriptor[] {
  return Object.entries(rows).map(([type, r]) =>
    defineComponent({
      type,
      caption: r.rank === undefined ? null : (`components.type.${type}` as MessageKey),
      palette: r.rank === undefined ? null : { group, rank: r.rank },
      ...(r.size ? { size: r.size } : {}),
      ...(r.roles ? { roles: r.roles } : {}),
      ...(r.click ? { click: r.click } : {}),
      conditionExempt: r.exempt === true,
    }),
  );
}
