// Outside the palette: the older name of the turbo chiller, drawn as the chiller.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './Chiller';

export const descriptor = defineComponent({
  ...base,
  type: 'Chiller3D',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
