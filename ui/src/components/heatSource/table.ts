// "열원설비": the older boiler and heat exchanger names that have no drawing of their own.
import { describeTable } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('heatSource', {
  Boiler3D: { roles: ['sts', 'temp'] },
  HeatExchanger: { roles: STS_VAL_ALARM },
  HeatExchanger3D: { roles: STS_VAL_ALARM },
});
