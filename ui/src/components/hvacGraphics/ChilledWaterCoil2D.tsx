// A chilled water coil, its tube lit while in service (sts on).
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { coil } from './coilDrawing';
import { HVAC_LOOKS } from './hvacDrawing';

export const descriptor = defineComponent({
  type: 'ChilledWaterCoil2D',
  caption: 'components.type.ChilledWaterCoil2D',
  palette: { group: 'hvacGraphics', rank: 9 },
  size: [40, 100],
  roles: STS,
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw: coil('#3b82f6'),
});
