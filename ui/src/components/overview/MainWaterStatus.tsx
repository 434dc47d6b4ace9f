// Outside the palette: the water status of a main page: the tank filled to the level `val`
// and the supply state (`sts`).
import { defineComponent } from '../descriptor';
import { STS_VAL } from '../roles';
import { tankPanel, panelFacts } from './panelDrawing';

export const descriptor = defineComponent({
  ...panelFacts(),
  type: 'MainWaterStatus',
  size: [240, 150],
  roles: STS_VAL,
  draw: tankPanel('components.panel.mainWaterStatus'),
});
