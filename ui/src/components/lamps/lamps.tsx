// "램프": lamps of four shapes and the ON/OFF indicator.
import { Circle, Group, Rect, Text, Arc } from 'react-konva';
import { COLOURED_LAMPS } from '../catalog';
import { indicatorOn, lampColours, lampShapeOf } from '../looks';
import { SafeImage } from '../SafeImage';
import { colourOf, numberOf, type Drawer } from '../types';

const lamp: Drawer = (c, w, h, ctx) => {
  const { fill, stroke } = lampColours(c, ctx.on, ctx.monitoring, ctx.now);
  const shape = lampShapeOf(c);
  const r = Math.min(w, h) / 2;
  const glow = ctx.on ? { shadowColor: fill, shadowBlur: r / 2 } : {};
  if (shape === 'panel') return <Rect width={w} height={h} cornerRadius={4} fill={fill} stroke={stroke} strokeWidth={2} {...glow} />;
  if (shape === 'led')
    return (
      <Group>
        <Circle x={w / 2} y={h / 2} radius={r - 1} fill="#0f172a" stroke="#334155" strokeWidth={1} />
        <Circle x={w / 2} y={h / 2} radius={r * 0.7} fill={fill} {...glow} />
      </Group>
    );
  if (shape === 'flat') return <Circle x={w / 2} y={h / 2} radius={r - 1} fill={fill} stroke={stroke} strokeWidth={3} {...glow} />;
  return (
    <Group>
      <Rect x={w * 0.15} y={h * 0.8} width={w * 0.7} height={h * 0.2} fill="#334155" cornerRadius={2} />
      <Arc x={w / 2} y={h * 0.8} innerRadius={0} outerRadius={Math.min(w * 0.4, h * 0.75)} angle={180} rotation={180} fill={fill} stroke={stroke} strokeWidth={2} {...glow} />
    </Group>
  );
};

const statusIndicator: Drawer = (c, w, h, ctx) => {
  // The editor always shows the ON look with an "STS" badge; monitoring is ON exactly at 1.
  const on = indicatorOn(ctx.monitoring, ctx.read('sts'));
  const mode = String(c.statusMode ?? 'both');
  const text = String((on ? c.onText : c.offText) ?? '');
  const image = on ? c.onImage : c.offImage;
  const showImage = mode !== 'text' && typeof image === 'string' && image !== '';
  const showText = mode !== 'image' && text !== '';
  const bg = colourOf(on ? c.onBgColor : c.offBgColor, 'transparent');
  const empty = !showImage && !showText;
  const imgH = showText ? h * 0.7 : h;
  return (
    <Group>
      <Rect width={w} height={h} fill={bg === 'transparent' ? undefined : bg} stroke={empty ? '#64748b' : undefined} dash={empty ? [4, 4] : undefined} />
      {empty && <Text width={w} height={h} text="상태표시기" align="center" verticalAlign="middle" fill="#94a3b8" />}
      {showImage && <SafeImage src={image} width={w} height={imgH} />}
      {showText && (
        <Text
          y={showImage ? imgH : 0}
          width={w}
          height={showImage ? h - imgH : h}
          text={text}
          align="center"
          verticalAlign="middle"
          fontStyle="bold"
          fontSize={numberOf(on ? c.onTextSize : c.offTextSize, 14)}
          fill={colourOf(on ? c.onTextColor : c.offTextColor, on ? '#10b981' : '#ef4444')}
        />
      )}
      {!ctx.monitoring && <Text x={w - 28} y={2} text="STS" fontSize={10} fill="#ffffff" padding={2} />}
    </Group>
  );
};

export const lampDrawers: Record<string, Drawer> = {
  Lamp: lamp,
  LampDome: lamp,
  LampFlat: lamp,
  LampLED: lamp,
  LampPanel: lamp,
  SwitchLamp: lamp,
  ...Object.fromEntries(Object.keys(COLOURED_LAMPS).map((t) => [t, lamp])),
  StatusIndicator: statusIndicator,
};
