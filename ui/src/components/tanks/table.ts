// "수조설비": reservoirs and tanks, showing a level.
import { describeTable } from '../descriptor';
import { STS, VAL, tankRoles } from '../roles';

const LVL = ['lvl'] as const;

export const descriptors = describeTable('tanks', {
  WaterReservoirAB: { rank: 1, roles: tankRoles, exempt: true },
  WaterTank: { rank: 2, roles: tankRoles, exempt: true },
  HighTank: { rank: 3, roles: LVL, exempt: true },
  FireTank: { rank: 4, roles: LVL, exempt: true },
  Tank: { rank: 5, roles: LVL, exempt: true },
  WaterTank3D: { rank: 6, size: [540, 365], roles: tankRoles, exempt: true },
  FireTank3D: { rank: 7, roles: VAL, exempt: true },
  SepticTank3D: { rank: 8, roles: STS, exempt: true },
  FireWaterTankLP: { roles: VAL, exempt: true },
  SepticTankLP: { roles: VAL, exempt: true },
});
