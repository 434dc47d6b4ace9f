// Outside the palette: the older name of the pump, drawn as the process-diagram pump.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './Pump';

export const descriptor = defineComponent({
  ...base,
  type: 'Pump3D',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
