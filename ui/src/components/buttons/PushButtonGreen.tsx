import { defineComponent } from '../descriptor';
import { pushButtonDrawing, switchFacts } from './buttonParts';

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'PushButtonGreen',
  caption: 'components.type.PushButtonGreen',
  palette: { group: 'buttons', rank: 9 },
  draw: pushButtonDrawing('#22c55e', '#14532d'),
});
