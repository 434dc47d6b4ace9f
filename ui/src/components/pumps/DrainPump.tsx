// A drainage pump: a submersible pump in the pit's water, in its state colour.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from './equipmentParts';
import { submersibleDrawing } from './submersibleDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'DrainPump',
  caption: 'components.type.DrainPump',
  palette: { group: 'pumps', rank: 5 },
  size: [60, 90],
  roles: ['sts'],
  conditionExempt: true,
  draw: submersibleDrawing({}),
});
