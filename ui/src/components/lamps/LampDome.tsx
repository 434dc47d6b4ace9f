import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'LampDome',
  caption: 'components.type.LampDome',
  palette: { group: 'lamps', rank: 1, lampShape: 'dome' },
  roles: ['sts'],
});
