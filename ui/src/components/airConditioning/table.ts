// "공조설비": control valves and temperature sensors, and the older air
// handler and valve names outside the palette.
import { describeTable } from '../descriptor';
import { STS, STS_VAL, STS_VAL_ALARM, VAL } from '../roles';

export const descriptors = describeTable('airConditioning', {
  TCV: { rank: 2, roles: VAL, exempt: true },
  Sensor: { rank: 3, roles: VAL, exempt: true },
  DuctTempSensor: { rank: 4, roles: VAL, exempt: true },
  AHU: { roles: STS_VAL_ALARM },
  AHU3D: { roles: STS_VAL_ALARM },
  FCU: { roles: STS_VAL_ALARM },
  EHP: { roles: STS_VAL_ALARM },
  Valve3D: { roles: STS_VAL },
  '2WayValve': { roles: STS, exempt: true },
  '3WayValve': { roles: STS, exempt: true },
});
