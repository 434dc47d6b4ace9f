// Outside the palette: the heating energy saving: a leaf lit while the saving mode runs (`sts`),
// and its state.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { panelFacts, statusPanel } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'HeatingSavings',
  size: [240, 120],
  roles: STS,
  draw: statusPanel('components.panel.heatingSavings', 'leaf', () => []),
});
