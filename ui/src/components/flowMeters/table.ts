// "유량계": flow meters, each showing a value.
import { describeTable } from '../descriptor';
import { VAL } from '../roles';

export const descriptors = describeTable('flowMeters', {
  Flow: { rank: 1, roles: VAL, exempt: true },
  ElectroMagFlow: { rank: 2, roles: VAL, exempt: true },
  VortexFlow: { rank: 3, roles: VAL, exempt: true },
  TurbineFlow: { rank: 4, roles: VAL, exempt: true },
  UltrasonicFlow: { rank: 5, roles: VAL, exempt: true },
  CoriolisFlow: { rank: 6, roles: VAL, exempt: true },
  PaddleFlow: { rank: 7, roles: VAL, exempt: true },
});
