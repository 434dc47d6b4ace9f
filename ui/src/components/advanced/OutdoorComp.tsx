// Outside the palette: the outdoor-temperature compensation of the heating supply: a thermometer
// lit while the compensation runs (`sts`), and its state.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { panelFacts, statusPanel } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'OutdoorComp',
  size: [240, 120],
  roles: STS,
  draw: statusPanel('components.panel.outdoorComp', 'thermo', () => []),
});
