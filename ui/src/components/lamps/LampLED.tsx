import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'LampLED',
  caption: 'components.type.LampLED',
  palette: { group: 'lamps', rank: 3, lampShape: 'led' },
  size: [40, 40],
  roles: ['sts'],
});
