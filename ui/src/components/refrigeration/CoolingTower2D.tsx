// A round-bodied cooling tower for the plan drawings; its fan turns while it runs.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { towerDrawing } from './towerDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'CoolingTower2D',
  size: [100, 120],
  roles: ['sts'],
  draw: towerDrawing('round'),
});
