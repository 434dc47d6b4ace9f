// Outside the palette: a plain text, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { TEXT_LOOKS, textDrawing } from './textDrawing';

export const descriptor = defineComponent({
  type: 'Label',
  size: [100, 20],
  roles: [],
  looks: TEXT_LOOKS,
  draw: textDrawing,
  settings: ['text', 'textStyle'],
});
