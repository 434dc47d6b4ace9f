import { defineComponent } from '../descriptor';
import { buttonDrawing, commandButton } from './buttonParts';

export const descriptor = defineComponent({
  ...commandButton,
  type: 'Button3D',
  caption: 'components.type.Button3D',
  palette: { group: 'buttons', rank: 6 },
  draw: buttonDrawing(4),
});
