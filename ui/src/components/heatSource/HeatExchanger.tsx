// Outside the palette: the older name of the heat exchanger, drawn as the shell-and-tube exchanger; a bound alarm shows its fault.
import { defineComponent } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';
import { descriptor as base } from './HeatExchangerLP';

export const descriptor = defineComponent({
  ...base,
  type: 'HeatExchanger',
  caption: null,
  palette: null,
  roles: STS_VAL_ALARM,
});
