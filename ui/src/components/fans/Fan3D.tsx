// Outside the palette: the older name of the axial fan, drawn as it.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './Fan';

export const descriptor = defineComponent({
  ...base,
  type: 'Fan3D',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
