// A hot water coil, its tube lit while in service (sts on).
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { coil } from './coilDrawing';
import { HVAC_LOOKS } from './hvacDrawing';

export const descriptor = defineComponent({
  type: 'HotWaterCoil2D',
  caption: 'components.type.HotWaterCoil2D',
  palette: { group: 'hvacGraphics', rank: 8 },
  size: [40, 100],
  roles: STS,
  conditionExempt: true,
  looks: HVAC_LOOKS,
  draw: coil('#ef4444'),
});
