// "열원설비": boilers, heat exchangers and heating coils.
import { describeTable } from '../descriptor';
import { NONE, STS, STS_VAL, STS_VAL_ALARM } from '../roles';

export const descriptors = describeTable('heatSource', {
  Boiler: { rank: 1, size: [120, 200], roles: ['sts', 'temp'], exempt: true },
  Hex: { rank: 2, roles: NONE, exempt: true },
  PipeHeatingCoil: { rank: 3, roles: STS },
  WaterTankHeatingCoilFull: { rank: 4, roles: STS, exempt: true },
  Boiler3D: { roles: ['sts', 'temp'] },
  HeatExchangerLP: { roles: STS_VAL, exempt: true },
  HeatExchanger: { roles: STS_VAL_ALARM },
  HeatExchanger3D: { roles: STS_VAL_ALARM },
});
