// "냉동설비": chillers and cooling towers.
import { describeTable } from '../descriptor';
import { STS, STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('refrigeration', {
  Chiller: { rank: 1, roles: STS_VAL_ALARM, exempt: true },
  AbsorptionChiller: { rank: 2, roles: STS_VAL_ALARM, exempt: true },
  CoolingTower: { rank: 3, roles: STS, exempt: true },
  AbsorptionChiller2D: { roles: STS_VAL_ALARM },
  AbsorptionChillerIsometric: { roles: STS_VAL_ALARM },
  Chiller3D: { roles: STS_VAL_ALARM },
  AbsorptionChiller3D: { roles: STS_VAL_ALARM },
  CoolingTower2D: { roles: STS },
  CoolingTowerIsometric: { roles: STS },
  CoolingTower3D: { roles: STS },
});
