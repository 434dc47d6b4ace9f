import { defineComponent } from '../descriptor';
import { breakerDrawing, powerFacts } from './powerDrawing';
import { BREAKER_ROLES } from './powerState';

export const descriptor = defineComponent({
  ...powerFacts(breakerDrawing('acb'), [150, 140]),
  type: 'PowerACB',
  settings: ['mockValue', 'detailTitle'],
  caption: 'components.type.PowerACB',
  palette: { group: 'power', rank: 3 },
  roles: BREAKER_ROLES,
  click: 'powerDetail',
});
