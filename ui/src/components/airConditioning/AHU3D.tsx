// Outside the palette: the older name of the air handler, drawn as it.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './AHU';

export const descriptor = defineComponent({
  ...base,
  type: 'AHU3D',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
