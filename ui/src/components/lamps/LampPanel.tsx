import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'LampPanel',
  caption: 'components.type.LampPanel',
  palette: { group: 'lamps', rank: 4, lampShape: 'panel' },
  roles: ['sts'],
});
