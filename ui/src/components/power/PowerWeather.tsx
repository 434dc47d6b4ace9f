import { defineComponent } from '../descriptor';
import { POWER_LOOKS } from './powerDrawing';
import { weatherDrawing } from './powerWidgets';

export const descriptor = defineComponent({
  type: 'PowerWeather',
  caption: 'components.type.PowerWeather',
  palette: { group: 'power', rank: 11 },
  size: [210, 60],
  roles: ['val', 'val2'],
  draw: weatherDrawing,
  looks: POWER_LOOKS,
});
