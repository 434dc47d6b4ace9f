import { defineComponent } from '../descriptor';
import { POWER_LOOKS } from './powerDrawing';
import { clockDrawing } from './powerWidgets';

export const descriptor = defineComponent({
  type: 'PowerClock',
  caption: 'components.type.PowerClock',
  palette: { group: 'power', rank: 9 },
  size: [140, 190],
  draw: clockDrawing,
  looks: POWER_LOOKS,
  // Redrawn every second in monitoring.
  animates: () => true,
});
