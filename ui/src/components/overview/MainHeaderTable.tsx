// Outside the palette: the header table of a main page: item and current value of the
// running state (`sts`) and the value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { tablePanel, panelFacts } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'MainHeaderTable',
  size: [240, 120],
  roles: STS_VAL,
  draw: tablePanel('components.panel.mainHeaderTable'),
});
