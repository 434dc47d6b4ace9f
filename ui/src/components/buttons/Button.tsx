import { defineComponent } from '../descriptor';
import { buttonDrawing, commandButton } from './buttonParts';

export const descriptor = defineComponent({
  ...commandButton,
  type: 'Button',
  caption: 'components.type.Button',
  palette: { group: 'buttons', rank: 1 },
  draw: buttonDrawing(0),
});
