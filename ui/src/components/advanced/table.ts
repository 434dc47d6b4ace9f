// "고급" types drawn as grey boxes: the views the canvas does not draw itself.
import { describeTable } from '../descriptor';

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
});
