// The buildings: front views of a site's structures, bound to no tag. Each
// is drawn from simple shapes in the theme's wall, roof and window colours
// (lit windows on the dark theme) so the pictures read as a map legend.
import type { ReactNode } from 'react';
import { Circle, Ellipse, Group, Line, Rect } from 'react-konva';
import type { DescriptorInput } from '../descriptor';
import type { DrawContext, Drawer, Look } from '../types';

export const BUILDING_LOOKS: { light: Look; dark: Look } = {
  light: { wall: '#e2e8f0', wall2: '#cbd5e1', roof: '#64748b', window: '#7dd3fc', glass: '#93c5fd', outline: '#334155', door: '#475569', metal: '#94a3b8', steam: '#cbd5e1' },
  dark: { wall: '#64748b', wall2: '#475569', roof: '#1e293b', window: '#fde68a', glass: '#1e40af', outline: '#cbd5e1', door: '#0f172a', metal: '#94a3b8', steam: '#94a3b8' },
};

type Shape = (w: number, h: number, L: Look) => ReactNode;

/** A grid of windows: `cols` × `rows` in the box (x, y, bw, bh), each a share of its cell. */
function windows(key: string, x: number, y: number, bw: number, bh: number, cols: number, rows: number, fill: string, share = 0.6): ReactNode[] {
  const out: ReactNode[] = [];
  const cw = bw / cols;
  const ch = bh / rows;
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++)
      out.push(<Rect key={`${key}${r}_${c}`} x={x + c * cw + (cw * (1 - share)) / 2} y={y + r * ch + (ch * (1 - share)) / 2} width={cw * share} height={ch * share} fill={fill} />);
  return out;
}

const o = (L: Look, width = 1.2) => ({ stroke: L.outline, strokeWidth: width });
const ground = (w: number, h: number, L: Look) => <Line key="ground" points={[0, h * 0.96, w, h * 0.96]} stroke={L.outline} strokeWidth={1.5} />;

const districtHeating: Shape = (w, h, L) => [
  <Rect key="chimney" x={w * 0.1} y={h * 0.08} width={w * 0.08} height={h * 0.4} fill={L.wall} {...o(L)} />,
  <Rect key="band1" x={w * 0.1} y={h * 0.1} width={w * 0.08} height={h * 0.05} fill="#ef4444" />,
  <Rect key="band2" x={w * 0.1} y={h * 0.2} width={w * 0.08} height={h * 0.05} fill="#ef4444" />,
  <Circle key="puff1" x={w * 0.16} y={h * 0.04} radius={h * 0.04} fill={L.steam} opacity={0.8} />,
  <Circle key="puff2" x={w * 0.23} y={h * 0.02} radius={h * 0.03} fill={L.steam} opacity={0.6} />,
  <Rect key="hall" x={w * 0.04} y={h * 0.46} width={w * 0.5} height={h * 0.5} fill={L.wall2} {...o(L)} />,
  <Line key="hallroof" points={[w * 0.02, h * 0.47, w * 0.29, h * 0.36, w * 0.56, h * 0.47]} closed fill={L.roof} {...o(L)} />,
  ...windows('hw', w * 0.06, h * 0.52, w * 0.46, h * 0.16, 4, 1, L.window),
  <Rect key="door" x={w * 0.22} y={h * 0.74} width={w * 0.14} height={h * 0.22} fill={L.door} />,
  <Rect key="tank" x={w * 0.66} y={h * 0.22} width={w * 0.26} height={h * 0.74} fill={L.metal} {...o(L)} />,
  <Ellipse key="tanktop" x={w * 0.79} y={h * 0.22} radiusX={w * 0.13} radiusY={h * 0.05} fill={L.wall} {...o(L)} />,
  <Line key="supply" points={[w * 0.54, h * 0.66, w * 0.66, h * 0.66]} stroke="#ef4444" strokeWidth={Math.max(2, h * 0.04)} />,
  <Line key="return" points={[w * 0.54, h * 0.8, w * 0.66, h * 0.8]} stroke="#3b82f6" strokeWidth={Math.max(2, h * 0.04)} />,
];

const office: Shape = (w, h, L) => [
  <Rect key="wing" x={w * 0.06} y={h * 0.56} width={w * 0.22} height={h * 0.4} fill={L.wall2} {...o(L)} />,
  ...windows('ww', w * 0.08, h * 0.6, w * 0.18, h * 0.3, 2, 3, L.window),
  <Rect key="tower" x={w * 0.28} y={h * 0.06} width={w * 0.44} height={h * 0.9} fill={L.glass} {...o(L)} />,
  ...windows('tw', w * 0.3, h * 0.1, w * 0.4, h * 0.72, 4, 9, L.window, 0.7),
  <Rect key="crown" x={w * 0.34} y={h * 0.02} width={w * 0.32} height={h * 0.04} fill={L.roof} {...o(L)} />,
  <Rect key="door" x={w * 0.44} y={h * 0.84} width={w * 0.12} height={h * 0.12} fill={L.door} />,
  <Rect key="wing2" x={w * 0.72} y={h * 0.4} width={w * 0.22} height={h * 0.56} fill={L.wall} {...o(L)} />,
  ...windows('w2', w * 0.74, h * 0.44, w * 0.18, h * 0.48, 2, 5, L.window),
];

const apartment: Shape = (w, h, L) => {
  const out: ReactNode[] = [<Rect key="block" x={w * 0.16} y={h * 0.1} width={w * 0.68} height={h * 0.86} fill={L.wall} {...o(L)} />, <Rect key="tank" x={w * 0.6} y={h * 0.03} width={w * 0.14} height={h * 0.07} fill={L.roof} {...o(L)} />];
  const rows = 8;
  for (let r = 0; r < rows; r++) {
    const y = h * 0.13 + (r * h * 0.8) / rows;
    out.push(...windows(`a${r}`, w * 0.18, y, w * 0.64, (h * 0.8) / rows - h * 0.02, 4, 1, L.window, 0.65));
    out.push(<Rect key={`bal${r}`} x={w * 0.18} y={y + (h * 0.8) / rows - h * 0.03} width={w * 0.64} height={h * 0.015} fill={L.roof} />);
  }
  out.push(<Rect key="door" x={w * 0.44} y={h * 0.86} width={w * 0.12} height={h * 0.1} fill={L.door} />);
  return out;
};

const house: Shape = (w, h, L) => [
  <Rect key="chimney" x={w * 0.66} y={h * 0.16} width={w * 0.08} height={h * 0.2} fill={L.wall2} {...o(L)} />,
  <Rect key="walls" x={w * 0.18} y={h * 0.5} width={w * 0.64} height={h * 0.46} fill={L.wall} {...o(L)} />,
  <Line key="roof" points={[w * 0.08, h * 0.52, w * 0.5, h * 0.14, w * 0.92, h * 0.52]} closed fill="#b45309" {...o(L)} />,
  <Rect key="door" x={w * 0.44} y={h * 0.7} width={w * 0.13} height={h * 0.26} fill={L.door} />,
  <Rect key="win1" x={w * 0.24} y={h * 0.6} width={w * 0.14} height={h * 0.14} fill={L.window} {...o(L, 1)} />,
  <Rect key="win2" x={w * 0.63} y={h * 0.6} width={w * 0.14} height={h * 0.14} fill={L.window} {...o(L, 1)} />,
  <Circle key="attic" x={w * 0.5} y={h * 0.38} radius={h * 0.05} fill={L.window} {...o(L, 1)} />,
];

const factory: Shape = (w, h, L) => {
  const teeth = 4;
  const tw = (w * 0.78) / teeth;
  const saw: number[] = [];
  for (let i = 0; i < teeth; i++) saw.push(w * 0.04 + i * tw, h * 0.46, w * 0.04 + i * tw, h * 0.3, w * 0.04 + (i + 1) * tw, h * 0.46);
  return [
    <Rect key="chimney" x={w * 0.86} y={h * 0.06} width={w * 0.07} height={h * 0.42} fill={L.wall2} {...o(L)} />,
    <Circle key="puff" x={w * 0.9} y={h * 0.03} radius={h * 0.03} fill={L.steam} opacity={0.8} />,
    <Line key="saw" points={[...saw, w * 0.82, h * 0.46]} closed fill={L.roof} {...o(L)} />,
    <Rect key="hall" x={w * 0.04} y={h * 0.46} width={w * 0.92} height={h * 0.5} fill={L.wall} {...o(L)} />,
    ...windows('fw', w * 0.06, h * 0.5, w * 0.88, h * 0.12, 6, 1, L.window, 0.7),
    <Rect key="gate" x={w * 0.38} y={h * 0.68} width={w * 0.24} height={h * 0.28} fill={L.door} />,
    ...[0.74, 0.8, 0.86].map((y) => <Line key={`g${y}`} points={[w * 0.38, h * y, w * 0.62, h * y]} stroke={L.metal} strokeWidth={1} />),
  ];
};

const school: Shape = (w, h, L) => [
  <Rect key="main" x={w * 0.04} y={h * 0.42} width={w * 0.92} height={h * 0.54} fill="#fca5a5" {...o(L)} />,
  ...windows('sw1', w * 0.06, h * 0.46, w * 0.3, h * 0.42, 3, 2, L.window),
  ...windows('sw2', w * 0.64, h * 0.46, w * 0.3, h * 0.42, 3, 2, L.window),
  <Rect key="tower" x={w * 0.38} y={h * 0.2} width={w * 0.24} height={h * 0.76} fill={L.wall} {...o(L)} />,
  <Line key="pediment" points={[w * 0.35, h * 0.21, w * 0.5, h * 0.08, w * 0.65, h * 0.21]} closed fill={L.roof} {...o(L)} />,
  <Circle key="clock" x={w * 0.5} y={h * 0.32} radius={Math.min(w, h) * 0.07} fill="#f8fafc" {...o(L, 1)} />,
  <Line key="hands" points={[w * 0.5, h * 0.27, w * 0.5, h * 0.32, w * 0.535, h * 0.32]} stroke="#0f172a" strokeWidth={1.2} />,
  <Line key="pole" points={[w * 0.5, h * 0.08, w * 0.5, 0]} stroke={L.outline} strokeWidth={1} />,
  <Rect key="flag" x={w * 0.5} y={0} width={w * 0.08} height={h * 0.05} fill="#ef4444" />,
  <Rect key="door" x={w * 0.44} y={h * 0.76} width={w * 0.12} height={h * 0.2} fill={L.door} />,
];

const warehouse: Shape = (w, h, L) => {
  const doors: ReactNode[] = [];
  for (let i = 0; i < 3; i++) {
    const x = w * (0.1 + i * 0.29);
    doors.push(<Rect key={`d${i}`} x={x} y={h * 0.6} width={w * 0.22} height={h * 0.36} fill={L.metal} {...o(L, 1)} />);
    for (let j = 1; j < 5; j++) doors.push(<Line key={`d${i}_${j}`} points={[x, h * (0.6 + j * 0.072), x + w * 0.22, h * (0.6 + j * 0.072)]} stroke={L.outline} strokeWidth={0.6} />);
  }
  return [
    <Rect key="walls" x={w * 0.04} y={h * 0.38} width={w * 0.92} height={h * 0.58} fill={L.wall2} {...o(L)} />,
    <Line key="roof" points={[w * 0.01, h * 0.4, w * 0.5, h * 0.18, w * 0.99, h * 0.4]} closed fill={L.roof} {...o(L)} />,
    ...windows('vw', w * 0.2, h * 0.44, w * 0.6, h * 0.1, 5, 1, L.window, 0.5),
    ...doors,
  ];
};

const hospital: Shape = (w, h, L) => [
  <Rect key="main" x={w * 0.1} y={h * 0.22} width={w * 0.8} height={h * 0.74} fill="#f8fafc" {...o(L)} />,
  ...windows('hw1', w * 0.12, h * 0.44, w * 0.28, h * 0.36, 3, 3, L.window),
  ...windows('hw2', w * 0.6, h * 0.44, w * 0.28, h * 0.36, 3, 3, L.window),
  <Rect key="sign" x={w * 0.41} y={h * 0.06} width={w * 0.18} height={h * 0.2} cornerRadius={2} fill="#ffffff" {...o(L, 1)} />,
  <Rect key="crossV" x={w * 0.475} y={h * 0.08} width={w * 0.05} height={h * 0.16} fill="#dc2626" />,
  <Rect key="crossH" x={w * 0.43} y={h * 0.135} width={w * 0.14} height={h * 0.05} fill="#dc2626" />,
  <Rect key="canopy" x={w * 0.36} y={h * 0.78} width={w * 0.28} height={h * 0.04} fill="#dc2626" />,
  <Rect key="door" x={w * 0.42} y={h * 0.82} width={w * 0.16} height={h * 0.14} fill={L.glass} {...o(L, 1)} />,
];

const supermarket: Shape = (w, h, L) => {
  const stripes: ReactNode[] = [];
  const n = 8;
  for (let i = 0; i < n; i++) stripes.push(<Rect key={`s${i}`} x={w * 0.04 + (i * w * 0.92) / n} y={h * 0.5} width={(w * 0.92) / n} height={h * 0.1} fill={i % 2 ? '#f8fafc' : '#16a34a'} />);
  return [
    <Rect key="walls" x={w * 0.04} y={h * 0.34} width={w * 0.92} height={h * 0.62} fill={L.wall} {...o(L)} />,
    <Rect key="sign" x={w * 0.04} y={h * 0.34} width={w * 0.92} height={h * 0.14} fill="#f97316" {...o(L)} />,
    <Circle key="logo" x={w * 0.5} y={h * 0.41} radius={h * 0.045} fill="#fef3c7" />,
    ...stripes,
    <Rect key="glass" x={w * 0.08} y={h * 0.64} width={w * 0.84} height={h * 0.32} fill={L.glass} {...o(L, 1)} />,
    <Rect key="door" x={w * 0.42} y={h * 0.68} width={w * 0.16} height={h * 0.28} fill={L.door} />,
    <Line key="doorsplit" points={[w * 0.5, h * 0.68, w * 0.5, h * 0.96]} stroke={L.metal} strokeWidth={1} />,
  ];
};

const dataCenter: Shape = (w, h, L) => {
  const racks: ReactNode[] = [];
  for (let i = 0; i < 6; i++) {
    const x = w * (0.1 + i * 0.135);
    racks.push(<Rect key={`r${i}`} x={x} y={h * 0.5} width={w * 0.1} height={h * 0.4} fill="#0f172a" {...o(L, 0.75)} />);
    for (let j = 0; j < 4; j++) racks.push(<Rect key={`l${i}_${j}`} x={x + w * 0.02} y={h * (0.54 + j * 0.09)} width={w * 0.06} height={h * 0.02} fill={(i + j) % 3 === 0 ? '#38bdf8' : '#22c55e'} />);
  }
  return [
    <Rect key="hvac1" x={w * 0.14} y={h * 0.26} width={w * 0.2} height={h * 0.1} fill={L.metal} {...o(L, 1)} />,
    <Circle key="fan1" x={w * 0.24} y={h * 0.31} radius={h * 0.035} fill={L.roof} />,
    <Rect key="hvac2" x={w * 0.66} y={h * 0.26} width={w * 0.2} height={h * 0.1} fill={L.metal} {...o(L, 1)} />,
    <Circle key="fan2" x={w * 0.76} y={h * 0.31} radius={h * 0.035} fill={L.roof} />,
    <Rect key="body" x={w * 0.04} y={h * 0.36} width={w * 0.92} height={h * 0.6} fill={L.wall2} {...o(L)} />,
    <Rect key="band" x={w * 0.04} y={h * 0.36} width={w * 0.92} height={h * 0.08} fill={L.roof} />,
    ...racks,
  ];
};

const chemical: Shape = (w, h, L) => [
  <Rect key="column" x={w * 0.08} y={h * 0.06} width={w * 0.12} height={h * 0.9} cornerRadius={w * 0.05} fill={L.metal} {...o(L)} />,
  ...[0.25, 0.45, 0.65].map((y) => <Rect key={`p${y}`} x={w * 0.05} y={h * y} width={w * 0.18} height={h * 0.025} fill={L.roof} />),
  <Line key="flare" points={[w * 0.3, h * 0.96, w * 0.3, h * 0.12]} stroke={L.outline} strokeWidth={2} />,
  <Line key="flame" points={[w * 0.3, h * 0.12, w * 0.27, h * 0.04, w * 0.3, h * 0.0, w * 0.33, h * 0.05]} closed tension={0.4} fill="#f97316" />,
  <Line key="legs" points={[w * 0.42, h * 0.96, w * 0.46, h * 0.72, w * 0.58, h * 0.72, w * 0.62, h * 0.96]} stroke={L.outline} strokeWidth={1.5} />,
  <Circle key="sphere" x={w * 0.52} y={h * 0.6} radius={Math.min(w * 0.15, h * 0.2)} fill={L.wall} {...o(L)} />,
  <Rect key="tank1" x={w * 0.7} y={h * 0.4} width={w * 0.11} height={h * 0.56} cornerRadius={3} fill={L.wall2} {...o(L)} />,
  <Rect key="tank2" x={w * 0.84} y={h * 0.52} width={w * 0.11} height={h * 0.44} cornerRadius={3} fill={L.wall2} {...o(L)} />,
  <Line key="rack" points={[w * 0.2, h * 0.35, w * 0.75, h * 0.35, w * 0.75, h * 0.4]} stroke="#eab308" strokeWidth={2} />,
  <Line key="rack2" points={[w * 0.2, h * 0.8, w * 0.42, h * 0.8]} stroke="#eab308" strokeWidth={2} />,
];

const tower = (key: string, x: number, tw: number, top: number, h: number, L: Look) => (
  <Line
    key={key}
    points={[x, h * 0.96, x + tw * 0.16, top + (h * 0.96 - top) * 0.45, x + tw * 0.1, top, x + tw * 0.9, top, x + tw * 0.84, top + (h * 0.96 - top) * 0.45, x + tw, h * 0.96]}
    closed
    tension={0.25}
    fill={L.wall}
    {...o(L)}
  />
);

const powerStation: Shape = (w, h, L) => [
  <Ellipse key="steam1" x={w * 0.18} y={h * 0.2} radiusX={w * 0.12} radiusY={h * 0.08} fill={L.steam} opacity={0.8} />,
  <Ellipse key="steam2" x={w * 0.42} y={h * 0.26} radiusX={w * 0.1} radiusY={h * 0.07} fill={L.steam} opacity={0.7} />,
  tower('t1', w * 0.03, w * 0.3, h * 0.28, h, L),
  tower('t2', w * 0.28, w * 0.28, h * 0.34, h, L),
  <Rect key="stack" x={w * 0.64} y={h * 0.04} width={w * 0.06} height={h * 0.5} fill={L.wall} {...o(L)} />,
  <Rect key="sb1" x={w * 0.64} y={h * 0.06} width={w * 0.06} height={h * 0.04} fill="#ef4444" />,
  <Rect key="sb2" x={w * 0.64} y={h * 0.16} width={w * 0.06} height={h * 0.04} fill="#ef4444" />,
  <Rect key="hall" x={w * 0.58} y={h * 0.52} width={w * 0.38} height={h * 0.44} fill={L.wall2} {...o(L)} />,
  ...windows('pw', w * 0.6, h * 0.56, w * 0.34, h * 0.14, 4, 1, L.window),
  <Line key="bolt" points={[w * 0.8, h * 0.74, w * 0.75, h * 0.85, w * 0.79, h * 0.85, w * 0.76, h * 0.94, w * 0.84, h * 0.81, w * 0.8, h * 0.81, w * 0.83, h * 0.74]} closed fill="#facc15" />,
];

export type BuildingKind =
  | 'districtHeating'
  | 'office'
  | 'apartment'
  | 'house'
  | 'factory'
  | 'school'
  | 'warehouse'
  | 'hospital'
  | 'supermarket'
  | 'dataCenter'
  | 'chemical'
  | 'powerStation';

const SHAPES: Record<BuildingKind, Shape> = { districtHeating, office, apartment, house, factory, school, warehouse, hospital, supermarket, dataCenter, chemical, powerStation };

export function buildingDrawing(kind: BuildingKind): Drawer {
  return (_c, w, h, ctx: DrawContext) => (
    <Group>
      {SHAPES[kind](w, h, ctx.look)}
      {ground(w, h, ctx.look)}
    </Group>
  );
}

export function buildingFacts(kind: BuildingKind): Partial<DescriptorInput> {
  return { size: kind === 'office' || kind === 'apartment' ? [100, 120] : [120, 100], roles: [], looks: BUILDING_LOOKS, draw: buildingDrawing(kind) };
}
