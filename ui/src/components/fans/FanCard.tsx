// Outside the palette: a fan card saying whether its fan runs.
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { fanCard } from './cardDrawing';
import { fanState, ROTATING, rotorAngle, stateColour } from './fanDrawing';

const draw: Drawer = (_c, w, h, ctx) => {
  const colour = stateColour(fanState(ctx));
  return fanCard(w, h, ctx, colour, rotorAngle(ctx), t(ctx.on ? 'components.fans.running' : 'components.fans.stopped'), ctx.on ? colour : ctx.look.muted);
};

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'FanCard',
  size: [150, 70],
  roles: STS,
  conditionExempt: false,
  draw,
});
