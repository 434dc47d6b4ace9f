// Outside the palette: an older pipe run, drawn as the pipe (flowing while on).
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import { descriptor as base } from '../pipes/Pipe';

export const descriptor = defineComponent({
  ...base,
  type: 'PipeLine',
  caption: null,
  palette: null,
  roles: VAL,
});
