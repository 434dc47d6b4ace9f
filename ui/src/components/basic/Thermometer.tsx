// Outside the palette: an older thermometer, drawn as the detailed temperature sensor showing `val` in ℃.
import { defineComponent } from '../descriptor';
import { VAL } from '../roles';
import { descriptor as base } from '../hvacGraphics/TemperatureSensor';

export const descriptor = defineComponent({
  ...base,
  type: 'Thermometer',
  caption: null,
  palette: null,
  roles: VAL,
});
