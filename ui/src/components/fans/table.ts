// "풍량기설비": the older fan name kept for pages that hold it, without a drawing of its own.
import { describeTable } from '../descriptor';
import { STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('fans', {
  Fan3D: { roles: STS_VAL_ALARM },
});
