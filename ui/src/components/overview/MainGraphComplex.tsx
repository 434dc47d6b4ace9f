// Outside the palette: the graph panel of a main page: a bar of the value `val` on a 0-100
// scale in the state's colour, the state (`sts`) and the value.
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { barPanel, panelFacts } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'MainGraphComplex',
  size: [260, 170],
  roles: STS_VAL,
  draw: barPanel('components.panel.mainGraphComplex'),
});
