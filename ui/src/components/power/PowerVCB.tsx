import { defineComponent } from '../descriptor';
import { breakerDrawing, powerFacts } from './powerDrawing';
import { BREAKER_ROLES } from './powerState';

export const descriptor = defineComponent({
  ...powerFacts(breakerDrawing('vcb'), [150, 130]),
  type: 'PowerVCB',
  settings: ['mockValue', 'detailTitle'],
  caption: 'components.type.PowerVCB',
  palette: { group: 'power', rank: 2 },
  roles: BREAKER_ROLES,
  click: 'powerDetail',
});
