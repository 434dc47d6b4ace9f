import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#ef4444'),
  type: 'RedLamp',
  caption: 'components.type.RedLamp',
  palette: { group: 'lamps', rank: 5 },
  roles: ['sts'],
});
