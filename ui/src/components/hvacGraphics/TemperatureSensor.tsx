// A duct temperature sensor in detail: the transmitter head showing `val`
// in ℃ over the probe that reaches into the duct.
import { Group, Line, Rect, Text } from 'react-konva';
import { defineComponent } from '../descriptor';
import { numberText } from '../fans/fanDrawing';
import type { Drawer } from '../types';
import { HVAC_LOOKS } from './hvacDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const hh = h * 0.55;
  const v = ctx.monitoring ? ctx.read('val') : c.val;
  return (
    <Group>
      <Line points={[w / 2, hh, w / 2, h - 3]} stroke={ctx.look.outline} strokeWidth={Math.max(3, w * 0.06)} lineCap="round" />
      <Rect x={w / 2 - 5} y={hh} width={10} height={h * 0.08} fill={ctx.look.seam} />
      <Rect x={1} y={1} width={w - 2} height={hh} cornerRadius={5} fill={ctx.look.panel} stroke={ctx.look.outline} strokeWidth={1.5} />
      <Text name="value-text" x={3} y={1} width={w - 6} height={hh} text={numberText(v, 1, '℃')} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(hh * 0.42, w * 0.2))} fill={ctx.look.text} wrap="none" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'TemperatureSensor',
  caption: 'components.type.TemperatureSensor',
  palette: { group: 'hvacGraphics', rank: 13 },
  size: [80, 80],
  looks: HVAC_LOOKS,
  draw,
});
