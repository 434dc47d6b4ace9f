// The absorption chiller as a flat cabinet front, for the plan drawings.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { STS_VAL_ALARM } from '../roles';
import { absorptionDrawing } from './absorptionDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'AbsorptionChiller2D',
  size: [160, 100],
  roles: STS_VAL_ALARM,
  draw: absorptionDrawing('flat'),
});
