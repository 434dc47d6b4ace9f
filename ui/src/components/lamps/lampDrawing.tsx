// The lamp drawing shared by every lamp type: four shapes lit in the lamp's
// ON colour (the component's `color`, else its type's `on` look).
import { Arc, Circle, Group, Rect } from 'react-konva';
import type { DescriptorInput } from '../descriptor';
import { lampColours, lampShapeOf } from '../looks';
import type { Drawer } from '../types';

export const lampDrawing: Drawer = (c, w, h, ctx) => {
  const { fill, stroke } = lampColours(c, ctx.on, ctx.monitoring, ctx, ctx.look.on);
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

/** The facts of a lamp lit in `on`: its drawing, its ON colour in both themes and its animated modes. */
export function lampFacts(on: string): Partial<DescriptorInput> {
  return {
    looks: { on },
    settings: ['color', 'lampMode'],
    animates: (c) => {
      const mode = c.style?.lampMode;
      return mode === 'blink' || mode === 'fade' || mode === 'color';
    },
    draw: lampDrawing,
  };
}
