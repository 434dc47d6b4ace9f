// Outside the palette: the text of equipment symbols, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { TEXT_LOOKS, textDrawing } from './textDrawing';

export const descriptor = defineComponent({
  type: 'SymbolText',
  roles: [],
  looks: TEXT_LOOKS,
  draw: textDrawing,
  settings: ['text', 'textStyle', 'visibility'],
});
