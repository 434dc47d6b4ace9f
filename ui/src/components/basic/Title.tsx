// Outside the palette: a title text, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { TEXT_LOOKS, textDrawing } from './textDrawing';

export const descriptor = defineComponent({
  type: 'Title',
  size: [300, 50],
  looks: TEXT_LOOKS,
  draw: textDrawing,
  settings: ['text', 'textStyle'],
});
