// Outside the palette: an older temperature text, drawn as the tag value box in ℃ unless it names its unit.
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import { olderTextDrawing } from './olderText';
import { descriptor as base } from './ValueBox';

export const descriptor = defineComponent({
  ...base,
  type: 'TempText',
  caption: null,
  palette: null,
  roles: VAL,
  place: () => ({}),
  draw: olderTextDrawing('℃'),
});
