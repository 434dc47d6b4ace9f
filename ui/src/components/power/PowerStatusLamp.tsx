import { defineComponent } from '../descriptor';
import { POWER_LOOKS } from './powerDrawing';
import { statusLampDrawing } from './powerWidgets';

export const descriptor = defineComponent({
  type: 'PowerStatusLamp',
  settings: ['powerLabels'],
  caption: 'components.type.PowerStatusLamp',
  palette: { group: 'power', rank: 8 },
  size: [160, 56],
  roles: ['sts'],
  draw: statusLampDrawing,
  looks: POWER_LOOKS,
  conditionExempt: true,
});
