// "냉동설비": the older chiller and cooling tower names that have no drawing of their own.
import { describeTable } from '../descriptor';
import { STS, STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('refrigeration', {
  Chiller3D: { roles: STS_VAL_ALARM },
  AbsorptionChiller3D: { roles: STS_VAL_ALARM },
  CoolingTower3D: { roles: STS },
});
