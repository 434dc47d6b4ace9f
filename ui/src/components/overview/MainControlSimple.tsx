// Outside the palette: the simple control panel of a main page: a power symbol lit while the
// plant runs (`sts`), its state and its value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { panelFacts, statusPanel, valueRow } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'MainControlSimple',
  size: [220, 110],
  roles: STS_VAL,
  draw: statusPanel('components.panel.mainControlSimple', 'control', (_c, ctx) => [valueRow(ctx)]),
});
