// Outside the palette: the energy saving of the common areas: the building lit while the saving
// mode runs (`sts`), and its state.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { panelFacts, statusPanel } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SavingsCommon',
  size: [240, 120],
  roles: STS,
  draw: statusPanel('components.panel.savingsCommon', 'building', () => []),
});
