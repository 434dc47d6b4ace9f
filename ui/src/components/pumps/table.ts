// "펌프설비": pumps and sumps.
import { describeTable } from '../descriptor';
import { STS, STS_VAL_ALARM } from '../roles';

const SUMP = ['val', 'sts', 'val2'] as const;
/** One running state per pump of a booster set. */
const BOOSTER = ['sts', 'sts2', 'sts3'] as const;

export const descriptors = describeTable('pumps', {
  CentrifugalPump: { rank: 1, roles: STS },
  MultistagePump: { rank: 2, roles: STS, exempt: true },
  BoosterPump: { rank: 3, roles: BOOSTER, exempt: true },
  BoosterPumpDetailed: { rank: 4, roles: BOOSTER, exempt: true },
  DrainPump: { rank: 5, roles: STS, exempt: true },
  InlinePump2D: { rank: 6, roles: STS, exempt: true },
  DrainagePit: { rank: 7, roles: ['sts', 'alarm'], exempt: true },
  SumpTank3DStandalone: { rank: 8, roles: SUMP, exempt: true },
  Pump: { roles: STS_VAL_ALARM, exempt: true },
  Pump3D: { roles: STS_VAL_ALARM },
  CircPump: { exempt: true },
  WellPump: { roles: STS, exempt: true },
  SumpPump: { exempt: true },
  DrainPumpAnimated: { roles: STS, exempt: true },
  PumpSub: { exempt: true },
  SumpTank: { roles: SUMP },
});
