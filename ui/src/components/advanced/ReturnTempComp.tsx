// Outside the palette: the return-temperature compensation: the supply and return loop with the
// return sensor lit while the compensation runs (`sts`), and its state.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { panelFacts, statusPanel } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'ReturnTempComp',
  size: [240, 120],
  roles: STS,
  draw: statusPanel('components.panel.returnTempComp', 'loop', () => []),
});
