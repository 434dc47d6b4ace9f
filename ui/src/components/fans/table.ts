// "풍량기설비": fans, blowers and fire dampers.
import { describeTable } from '../descriptor';
import { STS, STS_VAL_ALARM, VAL } from '../roles';

export const descriptors = describeTable('fans', {
  Fan: { rank: 1, roles: STS_VAL_ALARM, exempt: true },
  InductionFan: { rank: 2, roles: STS, exempt: true },
  Blower: { rank: 3, roles: STS, exempt: true },
  ExhaustFan: { rank: 4, roles: STS, exempt: true },
  SiroccoFan: { rank: 5, roles: STS, exempt: true },
  RoofFan: { rank: 6, roles: STS, exempt: true },
  FireDamper: { rank: 7, roles: STS, exempt: true },
  CircularFireDamper: { rank: 8, roles: STS, exempt: true },
  VentSupplyFan: { rank: 9, roles: STS, exempt: true },
  VentExhaustFan: { rank: 10, roles: STS, exempt: true },
  Fan3D: { roles: STS_VAL_ALARM },
  InductionFanCard: { roles: VAL, exempt: true },
  HVACFanAnimated: { roles: VAL, exempt: true },
  VentInductionFan: { roles: STS, exempt: true },
});
