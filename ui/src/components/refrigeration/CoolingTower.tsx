// A cooling tower: its fan turns and water falls while it runs (`sts`).
import { defineComponent } from '../descriptor';
import { equipmentFacts } from '../pumps/equipmentParts';
import { towerDrawing } from './towerDrawing';

export const descriptor = defineComponent({
  ...equipmentFacts(true),
  type: 'CoolingTower',
  caption: 'components.type.CoolingTower',
  palette: { group: 'refrigeration', rank: 3 },
  size: [110, 120],
  roles: ['sts'],
  conditionExempt: true,
  draw: towerDrawing('front'),
});
