// The car-park ventilation fans: a box housing with its rotor and an arrow of
// the air's direction, into the space (supply) or out of it (exhaust).
import { Arrow, Group, Rect, Text } from 'react-konva';
import type { Drawer } from '../types';
import { fanState, rotor, rotorAngle, stateColour } from './fanDrawing';

export function ventFan(supply: boolean): Drawer {
  return (_c, w, h, ctx) => {
    const colour = stateColour(fanState(ctx));
    const box = Math.min(w * 0.6, h);
    const r = box * 0.4;
    const ay = h / 2;
    const arrowColour = ctx.on && ctx.monitoring ? (supply ? '#3b82f6' : '#f97316') : ctx.look.muted;
    const a0 = box + 4;
    const a1 = w - 2;
    return (
      <Group>
        <Rect x={1} y={(h - box) / 2 + 1} width={box - 2} height={box - 2} cornerRadius={4} fill={ctx.look.housing} stroke={colour} strokeWidth={2.5} />
        {rotor(box / 2, h / 2, r, rotorAngle(ctx), 4, colour, ctx.look.outline)}
        <Arrow points={supply ? [a0, ay, a1, ay] : [a1, ay, a0, ay]} stroke={arrowColour} fill={arrowColour} strokeWidth={3} pointerLength={7} pointerWidth={8} />
        <Text x={a0} y={ay + 6} width={a1 - a0} text={supply ? 'SA' : 'EA'} align="center" fontStyle="bold" fontSize={Math.max(9, h * 0.16)} fill={ctx.look.text} />
      </Group>
    );
  };
}
