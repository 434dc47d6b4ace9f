// "HVAC 그래픽": the air-handler graphics, their sensors and the state
// buttons that write when clicked.
import { describeTable } from '../descriptor';
import { STS, STS_VAL, VAL } from '../roles';

const ALARM = ['alarm'] as const;
const hvacButton = (rank?: number) => ({ rank, roles: STS_VAL, click: 'hvacButton' as const });
const alarmButton = (rank: number) => ({ rank, roles: STS_VAL, click: 'alarmButton' as const });

export const descriptors = describeTable('hvacGraphics', {
  Casing2D: { rank: 1 },
  Casing2DDark: { rank: 2 },
  Filter2D: { rank: 3, roles: ALARM, exempt: true },
  Damper2D: { rank: 4, roles: VAL, exempt: true },
  CentrifugalFan2D: { rank: 5, roles: STS, exempt: true },
  DirectCoupledFan2D: { rank: 6, roles: STS, exempt: true },
  Humidifier2D: { rank: 7, roles: STS, exempt: true },
  HotWaterCoil2D: { rank: 8, roles: STS, exempt: true },
  ChilledWaterCoil2D: { rank: 9, roles: STS, exempt: true },
  VAVBox2D: { rank: 10, roles: STS, exempt: true },
  HeatDetector: { rank: 11, roles: ALARM },
  DPSensor2D: { rank: 12, roles: STS, exempt: true },
  TemperatureSensor: { rank: 13 },
  AnalogValueDisplay: { rank: 14 },
  AnalogValueDisplayDark: { rank: 15 },
  LightPanelBadge: { rank: 16 },
  AlarmButton: alarmButton(17),
  HiAlarmButton: alarmButton(18),
  LoAlarmButton: alarmButton(19),
  FireButton2D: { rank: 20, roles: ALARM },
  AutoManualButton: hvacButton(21),
  SeasonToggleButton: hvacButton(22),
  StartStopButton: hvacButton(23),
  OnOffButton: hvacButton(24),
  OpenCloseButton: hvacButton(25),
  DehumidifyButton: hvacButton(26),
  UseUnuseButton: hvacButton(27),
  OpClButton: hvacButton(),
});
