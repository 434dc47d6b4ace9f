// The absorption chiller seen from above its front edge.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { STS_VAL_ALARM } from '../roles';
import { absorptionDrawing } from './absorptionDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'AbsorptionChillerIsometric',
  size: [170, 130],
  roles: STS_VAL_ALARM,
  draw: absorptionDrawing('iso'),
});
