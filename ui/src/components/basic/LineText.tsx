// Outside the palette: an older value text, drawn as the tag value box.
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import { olderTextDrawing } from './olderText';
import { descriptor as base } from './ValueBox';

export const descriptor = defineComponent({
  ...base,
  type: 'LineText',
  caption: null,
  palette: null,
  roles: VAL,
  place: () => ({}),
  draw: olderTextDrawing(),
});
