// Outside the palette: a picture from a data URL or one of the application's
// graphics, cleaned before it is drawn; the user's own graphics are placed
// as this type.
import { defineComponent } from '../descriptor';
import { imageFacts } from './imageDrawing';

export const descriptor = defineComponent({
  ...imageFacts,
  type: 'Image',
});
