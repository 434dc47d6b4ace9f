// Outside the palette: a round gauge, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { GAUGE_LOOKS, nativeGauge } from './gaugeDrawing';

export const descriptor = defineComponent({
  type: 'NativeGauge',
  size: [120, 120],
  roles: ['sts', 'val'],
  looks: GAUGE_LOOKS,
  draw: nativeGauge,
});
