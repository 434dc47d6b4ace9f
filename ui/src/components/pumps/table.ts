// "펌프설비": the older pump and sump names that have no drawing of their own.
import { describeTable } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('pumps', {
  Pump3D: { roles: STS_VAL_ALARM },
  PumpSub: { exempt: true },
  SumpTank: { roles: ['val', 'sts', 'val2'] },
});
