// Text types outside the palette that have no drawing yet.
import { describeTable } from '../descriptor';
import { VAL } from '../roles';

export const descriptors = describeTable('basic', {
  LineText: { roles: VAL },
  ValueText: { roles: VAL },
  TempText: { roles: VAL },
  PipeLine: { roles: VAL },
  Thermometer: { roles: VAL },
  AirSensor: { roles: VAL },
});
