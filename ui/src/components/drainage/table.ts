// "배수설비": the sewage package, showing its alarm.
import { describeTable } from '../descriptor';

export const descriptors = describeTable('drainage', {
  SewagePackage: { rank: 1, roles: ['alarm'] },
});
