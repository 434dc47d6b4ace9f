// A cooling tower seen from above its front edge, the fan turning in its deck.
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { towerDrawing } from './towerDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'CoolingTowerIsometric',
  size: [130, 130],
  roles: ['sts'],
  draw: towerDrawing('iso'),
});
