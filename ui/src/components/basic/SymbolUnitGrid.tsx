// Outside the palette: a grid of six units, lit while the group runs (`sts`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { unitGridPanel, panelFacts } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SymbolUnitGrid',
  size: [220, 140],
  roles: STS_VAL,
  draw: unitGridPanel('components.panel.symbolUnitGrid', 3, 2),
});
