// Outside the palette: the outdoor compensation curve: the supply temperature falling as
// the outdoor temperature rises, lit while the compensation runs (`sts`).
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { curvePanel, panelFacts } from '../overview/panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'OutdoorCompGraph',
  size: [260, 170],
  roles: STS,
  draw: curvePanel('components.panel.outdoorCompGraph'),
});
