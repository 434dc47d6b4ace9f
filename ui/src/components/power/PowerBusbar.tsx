import { defineComponent } from '../descriptor';
import { busbarDrawing, powerFacts } from './powerDrawing';

export const descriptor = defineComponent({
  ...powerFacts(busbarDrawing, [400, 12]),
  type: 'PowerBusbar',
  settings: ['orientation'],
  caption: 'components.type.PowerBusbar',
  palette: { group: 'power', rank: 6 },
  roles: ['sts'],
});
