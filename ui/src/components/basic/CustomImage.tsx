// Outside the palette: an older page's user graphic, drawn as an image.
import { defineComponent } from '../descriptor';
import { imageFacts } from './imageDrawing';

export const descriptor = defineComponent({
  ...imageFacts,
  type: 'CustomImage',
});
