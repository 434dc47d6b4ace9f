// Outside the palette: drawn as the page button when a page holds one.
import { defineComponent } from '../descriptor';
import { navButtonDrawing } from './buttonParts';

export const descriptor = defineComponent({
  type: 'PageSelectButton',
  draw: navButtonDrawing,
  settings: ['text', 'navigation', 'styleOnly'],
});
