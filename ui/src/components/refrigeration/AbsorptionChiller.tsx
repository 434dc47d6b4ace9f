// An absorption chiller: the generator drum glows while the unit runs; an
// `alarm` shows the fault look.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { STS_VAL_ALARM } from '../roles';
import { absorptionDrawing } from './absorptionDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(false),
  type: 'AbsorptionChiller',
  caption: 'components.type.AbsorptionChiller',
  palette: { group: 'refrigeration', rank: 2 },
  size: [160, 110],
  roles: STS_VAL_ALARM,
  conditionExempt: true,
  draw: absorptionDrawing('front'),
});
