// Outside the palette: an older outdoor air sensor, drawn as the weather screen showing `val` in ℃.
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import { descriptor as base } from '../airConditioning/StevensonScreen';

export const descriptor = defineComponent({
  ...base,
  type: 'AirSensor',
  caption: null,
  palette: null,
  roles: VAL,
});
