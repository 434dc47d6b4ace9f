import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'LampFlat',
  caption: 'components.type.LampFlat',
  palette: { group: 'lamps', rank: 2, lampShape: 'flat' },
  roles: ['sts'],
});
