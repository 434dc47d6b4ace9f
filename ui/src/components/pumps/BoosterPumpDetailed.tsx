// The booster set in detail: control panel lamps, check valves and the
// discharge pressure gauge beside the pumps' own running states.
import { defineComponent } from '../descriptor';
import { boosterDrawing } from './boosterDrawing';
import { equipmentFacts } from './equipmentParts';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'BoosterPumpDetailed',
  caption: 'components.type.BoosterPumpDetailed',
  palette: { group: 'pumps', rank: 4 },
  size: [300, 180],
  roles: ['sts', 'sts2', 'sts3'],
  conditionExempt: true,
  draw: boosterDrawing(true),
  settings: ['pumpCount', 'color'],
});
