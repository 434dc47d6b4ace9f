// Outside the palette: the older name of the standalone sump, drawn as it (level `val`, pumps `sts` and `val2`).
import { defineComponent } from '../descriptor';
import { descriptor as base } from './SumpTank3DStandalone';

export const descriptor = defineComponent({
  ...base,
  type: 'SumpTank',
  caption: null,
  palette: null,
  roles: ['val', 'sts', 'val2'],
});
