// Outside the palette: a titled card with a gauge, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { GAUGE_LOOKS, gaugeCard } from './gaugeDrawing';

export const descriptor = defineComponent({
  type: 'GaugeCard',
  size: [180, 160],
  roles: ['sts'],
  looks: GAUGE_LOOKS,
  draw: gaugeCard,
});
