// A drainage pump whose riser shows the water moving up while it runs.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from './equipmentParts';
import { submersibleDrawing } from './submersibleDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'DrainPumpAnimated',
  size: [60, 90],
  roles: ['sts'],
  conditionExempt: true,
  draw: submersibleDrawing({ flow: true }),
});
