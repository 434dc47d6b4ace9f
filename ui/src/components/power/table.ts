// "전력감시": breakers, transformer, busbar and the power panel's widgets.
import { describeTable } from '../descriptor';
import { STS } from '../roles';

const METERING = ['vR', 'vS', 'vT', 'iR', 'iS', 'iT', 'pf', 'freq', 'kw', 'kwh', 'kvar', 'kvarh'] as const;
const BREAKER = ['sts', 'action', ...METERING, 'ocr', 'ovgr', 'local'] as const;

export const descriptors = describeTable('power', {
  PowerTransformer: { rank: 1, roles: ['temp', 'sts', ...METERING] },
  PowerVCB: { rank: 2, roles: BREAKER },
  PowerACB: { rank: 3, roles: BREAKER },
  PowerLBS: { rank: 4, roles: ['sts', 'action'] },
  PowerFeederVCB: { rank: 5, roles: BREAKER },
  PowerBusbar: { rank: 6, roles: STS },
  PowerMeterTable: { rank: 7 },
  PowerStatusLamp: { rank: 8, roles: STS },
  PowerClock: { rank: 9 },
  PowerTitle: { rank: 10 },
  PowerWeather: { rank: 11, roles: ['val', 'val2'] },
});
