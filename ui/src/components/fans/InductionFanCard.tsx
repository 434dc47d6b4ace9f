// Outside the palette: an induction fan card showing its value beside a fan
// that turns while the value is above 0.
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { fanCard } from './cardDrawing';
import { fanState, numberText, ROTATING, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  const v = ctx.monitoring ? ctx.read('val') : c.val;
  return fanCard(w, h, ctx, colour, rotorAngle(ctx), numberText(v), ctx.look.text);
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'InductionFanCard',
  size: [150, 70],
  roles: VAL,
  draw,
});
