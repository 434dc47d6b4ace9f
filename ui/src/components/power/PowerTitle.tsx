import { defineComponent } from '../descriptor';
import { POWER_LOOKS } from './powerDrawing';
import { titleDrawing } from './powerWidgets';

export const descriptor = defineComponent({
  type: 'PowerTitle',
  settings: ['text', 'fontSize', 'textColor'],
  caption: 'components.type.PowerTitle',
  palette: { group: 'power', rank: 10 },
  size: [380, 40],
  draw: titleDrawing,
  looks: POWER_LOOKS,
});
