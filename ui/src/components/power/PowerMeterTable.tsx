import { defineComponent } from '../descriptor';
import { POWER_LOOKS } from './powerDrawing';
import { meterTableDrawing } from './powerWidgets';

export const descriptor = defineComponent({
  type: 'PowerMeterTable',
  caption: 'components.type.PowerMeterTable',
  palette: { group: 'power', rank: 7 },
  size: [480, 190],
  draw: meterTableDrawing,
  looks: POWER_LOOKS,
  // Redrawn every second in monitoring.
  animates: () => true,
});
