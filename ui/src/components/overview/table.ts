// "종합관제": the title graphic and the 3-D buildings, and the full P&ID
// views outside the palette.
import { describeTable } from '../descriptor';
import { NONE } from '../roles';

const PID = [1280, 680] as const;

export const descriptors = describeTable('overview', {
  DashboardTitle: { rank: 1, size: [400, 60], roles: NONE },
  Building3DBlue: { rank: 2, roles: NONE },
  Building3DPurple: { rank: 3, roles: NONE },
  Building3DGreen: { rank: 4, roles: NONE },
  Building3DRed: { rank: 5, roles: NONE },
  Building3DOrange: { rank: 6, roles: NONE },
  Building3DYellow: { rank: 7, roles: NONE },
  Building3DCyan: { rank: 8, roles: NONE },
  Building3DGray: { rank: 9, roles: NONE },
  WaterTankPIDFull: { size: PID },
  DrainagePIDFull: { size: PID },
  VentilationPIDFull: { size: PID },
  HeatingPIDFull: { size: PID },
  ChillerPIDFull: { size: PID },
  ComprehensiveMapFull: { size: [1500, 800] },
});
