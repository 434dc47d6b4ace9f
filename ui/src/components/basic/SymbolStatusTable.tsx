// Outside the palette: a status table symbol: item and current value of the running state
// (`sts`) and the value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { tablePanel, panelFacts } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SymbolStatusTable',
  size: [200, 110],
  roles: STS_VAL,
  draw: tablePanel('components.panel.symbolStatusTable'),
});
