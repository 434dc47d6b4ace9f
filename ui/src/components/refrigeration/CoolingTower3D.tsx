// Outside the palette: the older name of the cooling tower, drawn as it.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import { descriptor as base } from './CoolingTower';

export const descriptor = defineComponent({
  ...base,
  type: 'CoolingTower3D',
  caption: null,
  palette: null,
  roles: STS,
});
