// "기본": arrows, lines, shapes, tables, texts, value boxes, cards and frame images.
import { Arrow as KArrow, Circle, Ellipse, Group, Line as KLine, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { changeImageFrame } from '../looks';
import { SafeImage } from '../SafeImage';
import { colourOf, dashFor, numberOf, pathPoints, type Drawer } from '../types';

const shapeFill = (c: Parameters<Drawer>[0]) => colourOf(styleOf(c).backgroundColor ?? c.fill ?? c.color, '#334155');
const shapeStroke = (c: Parameters<Drawer>[0]) => colourOf(styleOf(c).strokeColor, '#94a3b8');

const rect: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 2);
  return (
    <Rect
      width={w}
      height={h}
      fill={shapeFill(c)}
      stroke={shapeStroke(c)}
      strokeWidth={sw}
      dash={dashFor(s.lineType, sw)}
      cornerRadius={c.type === 'RoundRect' ? numberOf(s.cornerRadius, 12) : numberOf(s.cornerRadius, 0)}
      opacity={numberOf(s.opacity, 1)}
    />
  );
};

const circle: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 2);
  const common = { fill: shapeFill(c), stroke: shapeStroke(c), strokeWidth: sw, dash: dashFor(s.lineType, sw), opacity: numberOf(s.opacity, 1) };
  return c.type === 'ShapeCircle' ? <Circle x={w / 2} y={h / 2} radius={Math.min(w, h) / 2} {...common} /> : <Ellipse x={w / 2} y={h / 2} radiusX={w / 2} radiusY={h / 2} {...common} />;
};

const line: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 3);
  const pts = pathPoints(c.points) ?? (c.type === 'Polyline' ? [0, h, w / 5, 0, (2 * w) / 5, h, (3 * w) / 5, 0, (4 * w) / 5, h, w, 0] : [0, h / 2, w, h / 2]);
  return <KLine points={pts} stroke={colourOf(s.strokeColor ?? c.color, '#94a3b8')} strokeWidth={sw} dash={dashFor(s.lineType, sw)} hitStrokeWidth={Math.max(10, sw)} lineCap="round" lineJoin="round" />;
};

const HEAD = { small: 1.5, medium: 3, large: 5 } as const;
const arrow: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const sw = numberOf(s.strokeWidth, 3);
  const pts = pathPoints(c.points) ?? [0, h / 2, w, h / 2];
  const size = sw * (HEAD[(s.arrowHeadSize as keyof typeof HEAD) ?? 'medium'] ?? 3);
  const style = s.arrowHeadStyle ?? 'filled';
  const stroke = colourOf(s.strokeColor, '#94a3b8');
  if (style === 'diamond') {
    const [x1, y1, x2, y2] = pts.slice(-4);
    const a = Math.atan2(y2 - y1, x2 - x1);
    const d = (r: number, t: number) => [x2 + r * Math.cos(a + t), y2 + r * Math.sin(a + t)];
    return (
      <Group>
        <KLine points={pts} stroke={stroke} strokeWidth={sw} dash={dashFor(s.lineType, sw)} hitStrokeWidth={Math.max(10, sw)} />
        <KLine points={[x2, y2, ...d(size, Math.PI - 0.5), ...d(size * 1.7, Math.PI), ...d(size, Math.PI + 0.5)]} closed fill={stroke} />
      </Group>
    );
  }
  return (
    <KArrow
      points={pts}
      stroke={stroke}
      fill={style === 'open' ? undefined : stroke}
      fillEnabled={style !== 'open'}
      strokeWidth={sw}
      pointerLength={size}
      pointerWidth={size}
      pointerAtBeginning={s.doubleArrow === true}
      dash={dashFor(s.lineType, sw)}
      hitStrokeWidth={Math.max(10, sw)}
    />
  );
};

const text: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  if (ctx.monitoring && s.useAdvancedVisibility === true && c.tags?.sts) {
    const shown = ctx.on !== (s.visibilityInvert === true);
    if (!shown) return null;
  }
  return (
    <Text
      width={w}
      height={h}
      text={String(c.text ?? c.label ?? '')}
      fontSize={numberOf(s.fontSize, 14)}
      fontFamily={colourOf(s.fontFamily, 'Inter, sans-serif')}
      fontStyle={String(s.fontWeight ?? 'normal') === 'bold' || Number(s.fontWeight) >= 600 ? 'bold' : 'normal'}
      align={colourOf(s.textAlign, 'left')}
      verticalAlign="middle"
      fill={colourOf(s.textColor, ctx.dark ? '#ffffff' : '#1e293b')}
    />
  );
};

const valueBox: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const vt = ctx.monitoring ? ctx.valueText : { text: `${c.tags?.val ? '0.0' : '---'}`, error: false };
  const colour = vt.error ? '#ef4444' : colourOf(s.textColor, '#10b981');
  return (
    <Group>
      <Rect width={w} height={h} fill={colourOf(s.backgroundColor, ctx.dark ? 'rgba(255,255,255,0.05)' : '#ffffff')} stroke="#334155" strokeWidth={1} cornerRadius={4} />
      <Text
        name="value-text"
        width={w}
        height={h}
        text={vt.text}
        fontSize={numberOf(s.fontSize, 20)}
        fontFamily={colourOf(s.fontFamily, 'monospace')}
        fontStyle="bold"
        align={colourOf(s.textAlign, 'center')}
        verticalAlign="middle"
        fill={colour === '#000000' && ctx.dark ? '#ffffff' : colour}
        wrap="none"
      />
    </Group>
  );
};

const table: Drawer = (c, w, h, ctx) => {
  const cfg = (c.config && typeof c.config === 'object' ? c.config : {}) as Record<string, unknown>;
  const s = styleOf(c);
  const rows = Math.max(1, numberOf(cfg.rows ?? s.rows, 4));
  const cols = Math.max(1, numberOf(cfg.cols ?? s.cols, 3));
  const cells = (cfg.cells && typeof cfg.cells === 'object' ? cfg.cells : {}) as Record<string, { value?: string; isTagBinding?: boolean; tagId?: string }>;
  const stroke = colourOf(s.strokeColor, '#64748b');
  const cw = w / cols;
  const rh = h / rows;
  const out = [];
  for (let r = 0; r < rows; r++)
    for (let k = 0; k < cols; k++) {
      const cell = cells[`${r}_${k}`];
      const t = cell ? String(cell.isTagBinding && cell.tagId ? (ctx.monitoring ? ctx.readTag(cell.tagId) ?? '' : cell.tagId) : cell.value ?? '') : '';
      const bold = (cfg.headerRow !== false && cfg.boldHeader !== false && r === 0) || (cfg.boldCol1 === true && k === 0);
      out.push(
        <Group key={`${r}_${k}`} x={k * cw} y={r * rh}>
          <Rect width={cw} height={rh} stroke={stroke} strokeWidth={1} fill={r === 0 && cfg.headerRow !== false ? 'rgba(100,116,139,0.35)' : undefined} />
          <Text width={cw} height={rh} text={t} align="center" verticalAlign="middle" fontSize={numberOf(s.fontSize, 14)} fontStyle={bold ? 'bold' : 'normal'} fill={ctx.dark ? '#e2e8f0' : '#1e293b'} />
        </Group>,
      );
    }
  return <Group>{out}</Group>;
};

const card: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const header = s.useHeader !== false;
  return (
    <Group>
      <Rect width={w} height={h} fill={colourOf(s.backgroundColor ?? c.color, ctx.dark ? '#1e293b' : '#ffffff')} stroke={colourOf(s.strokeColor, '#334155')} strokeWidth={numberOf(s.strokeWidth, 1)} cornerRadius={numberOf(s.cornerRadius, 12)} />
      {header && <Text x={12} y={10} width={w - 24} text={String(c.label ?? '')} fontSize={numberOf(s.fontSize, 16)} fontStyle="bold" align={colourOf(s.textAlign, 'left')} fill={colourOf(s.textColor, ctx.dark ? '#e2e8f0' : '#1e293b')} />}
      {header && <KLine points={[0, 38, w, 38]} stroke={colourOf(s.strokeColor, '#334155')} strokeWidth={1} />}
    </Group>
  );
};

const changeImage: Drawer = (c, w, h, ctx) => {
  const frames = Array.isArray(c.frames) ? (c.frames.filter((f) => typeof f === 'string') as string[]) : [];
  if (frames.length === 0)
    return (
      <Group>
        <Rect width={w} height={h} stroke="#64748b" dash={[6, 4]} strokeWidth={1} />
        <Text width={w} height={h} text="프레임 그래픽" align="center" verticalAlign="middle" fill="#94a3b8" fontSize={14} />
      </Group>
    );
  const src = changeImageFrame(c, ctx.monitoring, ctx.read('sts'), ctx.now) ?? frames[0];
  return <SafeImage src={src} width={w} height={h} />;
};

export const basicDrawers: Record<string, Drawer> = {
  ShapeRect: rect,
  RoundRect: rect,
  ShapeCircle: circle,
  ShapeEllipse: circle,
  Line: line,
  Polyline: line,
  Arrow: arrow,
  Text: text,
  Label: text,
  Title: text,
  SymbolText: text,
  ValueBox: valueBox,
  Table: table,
  DashboardCard: card,
  ChangeImage: changeImage,
};
