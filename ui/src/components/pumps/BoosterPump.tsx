// A booster set of one to three pumps, each showing its own running state.
import { defineComponent } from '../descriptor';
import { boosterDrawing } from './boosterDrawing';
import { equipmentFacts } from './equipmentParts';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'BoosterPump',
  caption: 'components.type.BoosterPump',
  palette: { group: 'pumps', rank: 3 },
  size: [220, 130],
  roles: ['sts', 'sts2', 'sts3'],
  conditionExempt: true,
  draw: boosterDrawing(false),
  settings: ['pumpCount', 'color'],
});
