import { defineComponent } from '../descriptor';
import { lbsDrawing, powerFacts } from './powerDrawing';

export const descriptor = defineComponent({
  ...powerFacts(lbsDrawing, [150, 120]),
  type: 'PowerLBS',
  settings: ['mockValue', 'detailTitle'],
  caption: 'components.type.PowerLBS',
  palette: { group: 'power', rank: 4 },
  roles: ['sts', 'action'],
  click: 'powerDetail',
});
