// Outside the palette: the older name of the valve, drawn as it.
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { descriptor as base } from './Valve';

export const descriptor = defineComponent({
  ...base,
  type: 'Valve3D',
  caption: null,
  palette: null,
  roles: STS_VAL,
});
