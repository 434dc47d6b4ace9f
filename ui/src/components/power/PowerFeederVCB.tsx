import { defineComponent } from '../descriptor';
import { breakerDrawing, powerFacts } from './powerDrawing';
import { BREAKER_ROLES } from './powerState';

export const descriptor = defineComponent({
  ...powerFacts(breakerDrawing('feeder'), [150, 130]),
  type: 'PowerFeederVCB',
  settings: ['mockValue', 'detailTitle', 'powerLabels'],
  caption: 'components.type.PowerFeederVCB',
  palette: { group: 'power', rank: 5 },
  roles: BREAKER_ROLES,
  click: 'powerDetail',
});
