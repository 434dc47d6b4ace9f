// Outside the palette: the energy saving of a zone: the zone plan lit while the saving mode runs
// (`sts`), and its state.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { panelFacts, statusPanel } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SavingsZone',
  size: [240, 120],
  roles: STS,
  draw: statusPanel('components.panel.savingsZone', 'zones', () => []),
});
