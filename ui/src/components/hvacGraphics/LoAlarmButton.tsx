// An alarm button lit while its alarm is on; a click writes the alarm tag through the control path.
import { alarmButton } from './alarmDrawing';

export const descriptor = alarmButton('LoAlarmButton', 19, 'components.hvac.loAlarm', 'lo');
