// "공조설비": the older air handler and valve names kept for pages that hold
// them, without drawings of their own.
import { describeTable } from '../descriptor';
import { STS_VAL, STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('airConditioning', {
  AHU3D: { roles: STS_VAL_ALARM },
  Valve3D: { roles: STS_VAL },
});
