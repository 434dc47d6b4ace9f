import { defineComponent } from '../descriptor';
import { pushButtonDrawing, switchFacts } from './buttonParts';

export const descriptor = defineComponent({
  ...switchFacts,
  type: 'PushButtonRed',
  caption: 'components.type.PushButtonRed',
  palette: { group: 'buttons', rank: 10 },
  draw: pushButtonDrawing('#ef4444', '#7f1d1d'),
});
