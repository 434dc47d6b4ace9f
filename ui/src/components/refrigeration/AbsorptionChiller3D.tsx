// Outside the palette: the older name of the absorption chiller, drawn as it.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './AbsorptionChiller';

export const descriptor = defineComponent({
  ...base,
  type: 'AbsorptionChiller3D',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
