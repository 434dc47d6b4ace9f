// Outside the palette: the car-park jet fan, drawn as the induction fan.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { ROTATING } from './fanDrawing';
import { jetFan } from './jetFan';

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'VentInductionFan',
  size: [110, 60],
  roles: STS,
  draw: jetFan,
});
