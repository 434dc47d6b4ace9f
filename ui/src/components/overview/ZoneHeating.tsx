// Outside the palette: a heating zone: a flame lit while the zone heats (`sts`), its state and
// its value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { panelFacts, statusPanel, valueRow } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'ZoneHeating',
  size: [240, 120],
  roles: STS_VAL,
  draw: statusPanel('components.panel.zoneHeating', 'flame', (_c, ctx) => [valueRow(ctx)]),
});
