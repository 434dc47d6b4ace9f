// A fan that supplies air into a car park.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { ROTATING } from './fanDrawing';
import { ventFan } from './ventFan';

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'VentSupplyFan',
  caption: 'components.type.VentSupplyFan',
  palette: { group: 'fans', rank: 9 },
  size: [100, 60],
  roles: STS,
  draw: ventFan(true),
});
