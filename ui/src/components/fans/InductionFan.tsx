// A jet (induction) fan: a cylindrical body with the rotor at its intake and
// air leaving the nozzle while it runs.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { jetFan } from './jetFan';
import { ROTATING } from './fanDrawing';

export const descriptor = defineComponent({
  ...ROTATING,
  type: 'InductionFan',
  caption: 'components.type.InductionFan',
  palette: { group: 'fans', rank: 2 },
  size: [110, 60],
  roles: STS,
  draw: jetFan,
});
