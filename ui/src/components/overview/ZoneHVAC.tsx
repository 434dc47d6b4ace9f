// Outside the palette: an air-conditioned zone: a fan turning while the zone's air handling
// runs (`sts`), its state and its value (`val`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { panelFacts, statusPanel, valueRow } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(true),
  type: 'ZoneHVAC',
  size: [240, 120],
  roles: STS_VAL,
  draw: statusPanel('components.panel.zoneHVAC', 'fan', (_c, ctx) => [valueRow(ctx)]),
});
