// Outside the palette: a compensation curve symbol, lit while its control runs (`sts`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { curvePanel, panelFacts } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SymbolCompGraph',
  size: [200, 140],
  roles: STS_VAL,
  draw: curvePanel('components.panel.symbolCompGraph'),
});
