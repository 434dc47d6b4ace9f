// A sump pump with its float switch; the float lights while the pump runs.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from './equipmentParts';
import { submersibleDrawing } from './submersibleDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'SumpPump',
  size: [60, 90],
  conditionExempt: true,
  draw: submersibleDrawing({ float: true }),
});
