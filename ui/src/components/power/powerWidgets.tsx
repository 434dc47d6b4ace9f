// The widgets of a power monitoring page: the status lamp, the analogue
// clock, the title, the outdoor reading and the meter table that lists the
// page's metered breakers and transformers.
import type { ReactNode } from 'react';
import Konva from 'konva';
import { Circle, Group, Line, Path, Rect, Shape, Text } from 'react-konva';
import { useProjectStore } from '../../project/projectStore';
import { t } from '../../messages';
import { boundTag, num, styleOf, type PageComponent } from '../../pages/model';
import type { Drawer } from '../types';
import {
  METER_COLUMNS,
  METER_HEADER_H,
  clockTexts,
  configuredRows,
  handAngles,
  meterHeaders,
  meterLayout,
  meterMoreText,
  meterRows,
  powerState,
  statusLamp,
  weatherTexts,
  type MeterRow,
} from './powerState';

export const statusLampDrawing: Drawer = (c, w, h, ctx) => {
  const lamp = statusLamp(c, powerState(c, ctx), ctx.monitoring);
  const r = Math.min(h * 0.36, w * 0.18);
  const sub = typeof c.subLabel === 'string' ? c.subLabel : '';
  const fs = Math.max(10, Math.min(16, h * 0.28));
  const tx = r * 2 + 14;
  return (
    <Group name="power-lamp" lampState={lamp.state}>
      <Rect width={w} height={h} cornerRadius={6} fill={ctx.look.panel} stroke={ctx.look.grid} strokeWidth={1} />
      <Circle name="lamp" x={r + 7} y={h / 2} radius={r} fill={lamp.colour} stroke={ctx.look.sub} strokeWidth={1} />
      <Circle x={r + 7 - r * 0.3} y={h / 2 - r * 0.3} radius={r * 0.28} fill="#ffffff" opacity={0.35} />
      <Text name="lamp-text" x={tx} y={sub ? h / 2 - fs - 1 : h / 2 - fs / 2} width={w - tx - 4} text={lamp.text} fontSize={fs} fontStyle="bold" fill={ctx.look.ink} wrap="none" ellipsis />
      {sub !== '' && <Text x={tx} y={h / 2 + 3} width={w - tx - 4} text={sub} fontSize={Math.max(9, fs - 3)} fill={ctx.look.sub} wrap="none" ellipsis />}
    </Group>
  );
};

/** Monitoring ticks the clock; the editor shows the time it was drawn at. */
const clockTime = (now: number) => new Date(now > 0 ? now : Date.now());

const SECOND_HAND = '#dc2626';

/** The hour, minute and second hands about the origin, each [degrees, length, width] of `hands`, the last in red. */
function clockHands(context: Konva.Context, shape: Konva.Shape): void {
  const hands = shape.getAttr('hands') as readonly number[];
  context.setAttr('lineCap', 'round');
  for (let k = 0; k + 2 < hands.length; k += 3) {
    const rad = (hands[k] * Math.PI) / 180;
    context.beginPath();
    context.moveTo(0, 0);
    context.lineTo(Math.sin(rad) * hands[k + 1], -Math.cos(rad) * hands[k + 1]);
    context.setAttr('lineWidth', hands[k + 2]);
    context.setAttr('strokeStyle', k + 3 >= hands.length ? SECOND_HAND : (shape.stroke() as string));
    context.stroke();
  }
}

export const clockDrawing: Drawer = (_c, w, h, ctx) => {
  const at = clockTime(ctx.now);
  const { date, time } = clockTexts(at);
  const a = handAngles(at);
  const fs = Math.max(10, Math.min(18, w * 0.12));
  const r = Math.max(10, Math.min(w / 2 - 4, (h - fs * 2.6) / 2 - 4));
  const cx = w / 2;
  const cy = r + 4;
  // The ticks as a path per width: they never cross. The hands as one shape, drawn in turn: they move every second.
  let major = '';
  let minor = '';
  for (let i = 0; i < 12; i++) {
    const rad = (i * 30 * Math.PI) / 180;
    const inner = i % 3 === 0 ? r * 0.78 : r * 0.86;
    const tick = `M${cx + Math.sin(rad) * inner} ${cy - Math.cos(rad) * inner}L${cx + Math.sin(rad) * r * 0.94} ${cy - Math.cos(rad) * r * 0.94}`;
    if (i % 3 === 0) major += tick;
    else minor += tick;
  }
  return (
    <Group name="power-clock">
      <Circle x={cx} y={cy} radius={r} fill={ctx.look.panel} stroke={ctx.look.ink} strokeWidth={2} />
      <Path data={major} stroke={ctx.look.ink} strokeWidth={2.5} />
      <Path data={minor} stroke={ctx.look.ink} strokeWidth={1.2} />
      <Shape name="clock-hands" x={cx} y={cy} hands={[a.hour, r * 0.5, 3.5, a.minute, r * 0.75, 2.5, a.second, r * 0.85, 1.2]} sceneFunc={clockHands} stroke={ctx.look.ink} />
      <Circle x={cx} y={cy} radius={3} fill="#dc2626" />
      <Text name="clock-date" x={0} y={cy + r + 6} width={w} align="center" text={date} fontSize={fs * 0.85} fill={ctx.look.sub} fontFamily="monospace" />
      <Text name="clock-time" x={0} y={cy + r + 8 + fs} width={w} align="center" text={time} fontSize={fs * 1.2} fontStyle="bold" fill={ctx.look.ink} fontFamily="monospace" />
    </Group>
  );
};

export const titleDrawing: Drawer = (c, w, h, ctx) => {
  const fs = num(styleOf(c).fontSize) ?? 20;
  const text = typeof c.label === 'string' && c.label !== '' ? c.label : t('components.power.title');
  const colour = typeof styleOf(c).textColor === 'string' && styleOf(c).textColor !== '' ? String(styleOf(c).textColor) : ctx.look.ink;
  return (
    <Group name="power-title">
      <Rect x={0} y={h / 2 - fs * 0.6} width={5} height={fs * 1.2} fill={ctx.look.accent} cornerRadius={2} />
      <Text name="title-text" x={14} y={0} width={w - 14} height={h} verticalAlign="middle" text={text} fontSize={fs} fontStyle="bold" fill={colour} wrap="none" ellipsis />
      <Line points={[14, h - 1, w, h - 1]} stroke={ctx.look.grid} strokeWidth={1} />
    </Group>
  );
};

export const weatherDrawing: Drawer = (_c, w, h, ctx) => {
  const { temp, humidity } = weatherTexts(ctx.monitoring ? ctx.read : () => undefined);
  const fs = Math.max(10, Math.min(16, h * 0.26));
  const ix = 8;
  const line = (y: number) => y - fs / 2;
  return (
    <Group name="power-weather">
      <Rect width={w} height={h} cornerRadius={6} fill={ctx.look.panel} stroke={ctx.look.grid} strokeWidth={1} />
      {/* A thermometer and a drop, one beside each line. */}
      <Rect x={ix + 3} y={line(h * 0.3) - 1} width={5} height={fs} cornerRadius={2.5} stroke="#ef4444" strokeWidth={1.2} />
      <Circle x={ix + 5.5} y={line(h * 0.3) + fs} radius={3.5} fill="#ef4444" />
      <Line points={[ix + 5.5, line(h * 0.72) - 1, ix + 9, line(h * 0.72) + fs * 0.55, ix + 5.5, line(h * 0.72) + fs + 1, ix + 2, line(h * 0.72) + fs * 0.55]} closed tension={0.4} fill="#3b82f6" />
      <Text name="weather-temp" x={ix + 18} y={line(h * 0.3)} width={w - ix - 22} text={temp} fontSize={fs} fill={ctx.look.ink} wrap="none" ellipsis />
      <Text name="weather-humidity" x={ix + 18} y={line(h * 0.72)} width={w - ix - 22} text={humidity} fontSize={fs} fill={ctx.look.ink} wrap="none" ellipsis />
    </Group>
  );
};

/** The page holding the table, from the window's page list (empty outside one). */
function pageComponentsOf(c: PageComponent): readonly PageComponent[] {
  for (const p of useProjectStore.getState().pages) {
    const comps = (p as { components?: PageComponent[] }).components;
    if (Array.isArray(comps) && comps.some((o) => o.id === c.id)) return comps;
  }
  return [];
}

export const meterTableDrawing: Drawer = (c, w, h, ctx) => {
  const rows: MeterRow[] =
    configuredRows(c) ??
    meterRows(pageComponentsOf(c), (o, role) => {
      const id = ctx.monitoring ? boundTag(o, role) : null;
      return id ? ctx.readTag(id) : undefined;
    });
  const L = ctx.look;
  const fs = Math.max(9, Math.min(13, w / 40));
  const xs: number[] = [];
  let acc = 0;
  for (const share of METER_COLUMNS) {
    xs.push(acc);
    acc += share * w;
  }
  const cell = (text: string, col: number, y: number, rowH: number, colour: string, bold: boolean, key: string, name?: string, size = fs) => (
    <Text
      key={key}
      name={name}
      x={xs[col] + 4}
      y={y}
      width={METER_COLUMNS[col] * w - 8}
      height={rowH}
      verticalAlign="middle"
      align={col === 0 ? 'left' : 'right'}
      text={text}
      fontSize={size}
      fontStyle={bold ? 'bold' : 'normal'}
      fill={colour}
      wrap="none"
      ellipsis
    />
  );
  const parts: ReactNode[] = [
    <Rect key="bg" width={w} height={h} cornerRadius={4} fill={L.panel} stroke={L.grid} strokeWidth={1} />,
    <Rect key="head" width={w} height={METER_HEADER_H} cornerRadius={[4, 4, 0, 0]} fill={L.head} />,
  ];
  // The headers are longer than the readings: a size that fits the narrowest column.
  const headFs = Math.max(8, Math.min(fs, (w * 0.16) / 7.5));
  meterHeaders().forEach((text, i) => parts.push(cell(text, i, 0, METER_HEADER_H, L.ink, true, `h${i}`, undefined, headFs)));
  if (rows.length === 0) {
    parts.push(
      <Text key="empty" name="meter-empty" x={10} y={METER_HEADER_H} width={w - 20} height={h - METER_HEADER_H} align="center" verticalAlign="middle" text={t('components.power.meter.empty')} fontSize={fs} fill={L.sub} />,
    );
  } else {
    const lay = meterLayout(rows.length, h);
    for (let i = 0; i < lay.shown; i++) {
      const r = rows[i];
      const y = METER_HEADER_H + i * lay.rowH;
      if (i % 2 === 1) parts.push(<Rect key={`z${i}`} x={1} y={y} width={w - 2} height={lay.rowH} fill={L.head} opacity={0.45} />);
      parts.push(
        <Group key={`r${i}`} name="meter-row" rowName={r.name}>
          {cell(r.name, 0, y, lay.rowH, L.ink, true, 'n')}
          {cell(r.v, 1, y, lay.rowH, L.ink, false, 'v', 'meter-v')}
          {cell(r.a, 2, y, lay.rowH, L.ink, false, 'a', 'meter-a')}
          {cell(r.pf, 3, y, lay.rowH, L.ink, false, 'pf', 'meter-pf')}
          {cell(r.kw, 4, y, lay.rowH, L.accent, true, 'kw', 'meter-kw')}
        </Group>,
      );
    }
    if (lay.hidden > 0)
      parts.push(
        <Text key="more" name="meter-more" x={8} y={METER_HEADER_H + lay.shown * lay.rowH} width={w - 16} height={lay.rowH} verticalAlign="middle" text={meterMoreText(lay.hidden)} fontSize={fs} fill={L.sub} />,
      );
  }
  for (let i = 1; i < xs.length; i++) parts.push(<Line key={`g${i}`} points={[xs[i], 4, xs[i], METER_HEADER_H - 4]} stroke={L.grid} strokeWidth={1} />);
  return <Group name="power-meter-table">{parts}</Group>;
};
