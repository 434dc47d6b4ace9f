// "모터": motors, each showing a running state.
import { describeTable } from '../descriptor';
import { STS } from '../roles';

export const descriptors = describeTable('motors', {
  InductionMotor: { rank: 1, roles: STS, exempt: true },
  ServoMotor: { rank: 2, roles: STS, exempt: true },
  GearMotor: { rank: 3, roles: STS, exempt: true },
  StepMotor: { rank: 4, roles: STS, exempt: true },
  DCMotor: { rank: 5, roles: STS, exempt: true },
  BrakeMotor: { rank: 6, roles: STS, exempt: true },
  InverterMotor: { rank: 7, roles: STS, exempt: true },
  Motor: { roles: STS },
  Motor3D: { roles: STS },
  Agitator: { roles: STS },
  Generator: { roles: STS },
});
