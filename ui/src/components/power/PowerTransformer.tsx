import { defineComponent } from '../descriptor';
import { transformerDrawing, powerFacts } from './powerDrawing';
import { METERING } from './powerState';

export const descriptor = defineComponent({
  ...powerFacts(transformerDrawing, [170, 150]),
  type: 'PowerTransformer',
  settings: ['rating', 'mockValue', 'detailTitle'],
  caption: 'components.type.PowerTransformer',
  palette: { group: 'power', rank: 1 },
  roles: ['temp', 'sts', ...METERING],
  click: 'powerDetail',
});
