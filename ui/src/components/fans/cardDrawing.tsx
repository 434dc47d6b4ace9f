// A card holding a fan symbol and one line of text beside it.
import { Circle, Group, Rect, Text } from 'react-konva';
import type { DrawContext } from '../types';
import { rotor } from './fanDrawing';

export function fanCard(w: number, h: number, ctx: DrawContext, colour: string, angle: number, text: string, textColour: string) {
  const r = Math.min(h * 0.36, w * 0.2);
  const cx = 8 + r;
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={8} fill={ctx.look.card} stroke={ctx.look.muted} strokeWidth={1} />
      <Circle x={cx} y={h / 2} radius={r} fill={ctx.look.face} stroke={colour} strokeWidth={2.5} />
      {rotor(cx, h / 2, r * 0.85, angle, 4, colour, ctx.look.outline)}
      <Text name="card-text" x={cx + r + 6} y={0} width={Math.max(10, w - cx - r - 12)} height={h} text={text} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(10, Math.min(h * 0.32, 26))} fill={textColour} wrap="none" ellipsis />
    </Group>
  );
}
