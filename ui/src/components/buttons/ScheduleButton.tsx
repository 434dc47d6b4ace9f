import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { buttonDrawing } from './buttonParts';

export const descriptor = defineComponent({
  type: 'ScheduleButton',
  caption: 'components.type.ScheduleButton',
  palette: { group: 'buttons', rank: 5 },
  size: [120, 44],
  // `action` names the schedule target.
  roles: ['action'],
  place: () => ({ text: t('components.scheduleButton.text'), style: { backgroundColor: '#059669' } }),
  click: 'schedule',
  draw: buttonDrawing(0),
  settings: ['text', 'buttonStyle'],
});
