import { defineComponent } from '../descriptor';
import { TEXT_LOOKS, textDrawing } from './textDrawing';

export const descriptor = defineComponent({
  type: 'Text',
  caption: 'components.type.Text',
  palette: { group: 'basic', rank: 8 },
  size: [100, 20],
  // Bound to `sts` only to show or hide it.
  roles: (c) => (c.style?.useAdvancedVisibility === true ? ['sts'] : []),
  settings: ['text', 'textStyle', 'visibility', 'behaviourStyle'],
  looks: TEXT_LOOKS,
  draw: textDrawing,
});
