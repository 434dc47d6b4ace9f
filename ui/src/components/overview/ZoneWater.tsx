// Outside the palette: a water supply zone: a drop lit while the zone is supplied (`sts`), its
// state and its value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { panelFacts, statusPanel, valueRow } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'ZoneWater',
  size: [240, 120],
  roles: STS_VAL,
  draw: statusPanel('components.panel.zoneWater', 'drop', (_c, ctx) => [valueRow(ctx)]),
});
