// A fan that exhausts air from a car park.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { ROTATING } from './fanDrawing';
import { ventFan } from './ventFan';

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'VentExhaustFan',
  caption: 'components.type.VentExhaustFan',
  palette: { group: 'fans', rank: 10 },
  size: [100, 60],
  roles: STS,
  draw: ventFan(false),
});
