// "고급" types without a drawing yet (grey boxes), and the graph and card
// types outside the palette.
import { describeTable } from '../descriptor';
import { STS } from '../roles';

const VIEW = [320, 180] as const;

export const descriptors = describeTable('advanced', {
  Trend: { rank: 1, size: VIEW },
  AlarmSummary: { rank: 2, size: VIEW },
  UserEventLog: { rank: 3, size: VIEW },
  DataSheet: { rank: 4, size: VIEW },
  Chart: { rank: 5, size: VIEW },
  ScreenCall: { rank: 7 },
  Part: { rank: 8 },
  Comment: { rank: 9 },
  RealtimeGraph: { rank: 10, size: VIEW },
  OutdoorComp: { roles: STS },
  OutdoorCompGraph: { roles: STS },
  ReturnTempComp: { roles: STS },
  SavingsCommon: { roles: STS },
  SavingsZone: { roles: STS },
  HeatingSavings: { roles: STS },
});
