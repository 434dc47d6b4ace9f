// Outside the palette: a tank status symbol: the tank filled to the level `val` and its
// state (`sts`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { tankPanel, panelFacts } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'SymbolTankStatus',
  size: [200, 130],
  roles: STS_VAL,
  draw: tankPanel('components.panel.symbolTankStatus'),
});
