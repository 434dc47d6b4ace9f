// Outside the palette: the older name of the boiler, drawn as the boiler.
import { defineComponent } from '../descriptor';
import { descriptor as base } from './Boiler';

export const descriptor = defineComponent({
  ...base,
  type: 'Boiler3D',
  caption: null,
  palette: null,
  roles: ['sts', 'temp'],
});
