// The full P&ID views outside the palette (drawn as grey boxes until they
// have drawings of their own).
import { describeTable } from '../descriptor';

const PID = [1280, 680] as const;

export const descriptors = describeTable('overview', {
  WaterTankPIDFull: { size: PID },
  DrainagePIDFull: { size: PID },
  VentilationPIDFull: { size: PID },
  HeatingPIDFull: { size: PID },
  ChillerPIDFull: { size: PID },
  ComprehensiveMapFull: { size: [1500, 800] },
});
