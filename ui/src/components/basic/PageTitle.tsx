// Outside the palette: the page header shows a page title, the canvas does not.
import { defineComponent } from '../descriptor';

export const descriptor = defineComponent({
  type: 'PageTitle',
  roles: [],
  draw: () => null,
  settings: ['text', 'fontSize', 'textColor', 'behaviourStyle'],
});
