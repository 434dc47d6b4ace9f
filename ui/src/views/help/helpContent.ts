// The help's sections in reading order, each with its screenshot of this
// build's own screens (made by e2e/tools/helpShots.shots.ts).
import type { MessageKey } from '../../messages';
import dashboard from './shots/02_dashboard.png';
import commSettings from './shots/03_comm_settings.png';
import trend from './shots/06_trend.png';
import newPage from './shots/새감시페이지생성.png';
import alarmSettings from './shots/알람설정.png';
import componentSettings from './shots/컴포넌트설정.png';

export interface HelpSection {
  id: string;
  title: MessageKey;
  body: MessageKey;
  shot?: string;
}

export const HELP_SECTIONS: readonly HelpSection[] = [
  { id: 'overview', title: 'help.overview.title', body: 'help.overview.body', shot: dashboard },
  { id: 'comm', title: 'help.comm.title', body: 'help.comm.body', shot: commSettings },
  { id: 'page', title: 'help.page.title', body: 'help.page.body', shot: newPage },
  { id: 'component', title: 'help.component.title', body: 'help.component.body', shot: componentSettings },
  { id: 'alarm', title: 'help.alarm.title', body: 'help.alarm.body', shot: alarmSettings },
  { id: 'trend', title: 'help.trend.title', body: 'help.trend.body', shot: trend },
  { id: 'keys', title: 'help.keys.title', body: 'help.keys.body' },
  { id: 'security', title: 'help.security.title', body: 'help.security.body' },
];

/** The controls of the graphic screen: the keys as typed, or a message for a mouse action. */
export const HELP_KEYS: ReadonlyArray<{ keys: readonly string[] | MessageKey; does: MessageKey }> = [
  { keys: 'help.keys.leftClick', does: 'help.keys.leftClick.does' },
  { keys: 'help.keys.rightClick', does: 'help.keys.rightClick.does' },
  { keys: 'help.keys.wheel', does: 'help.keys.wheel.does' },
  { keys: ['Ctrl + C', 'Ctrl + V'], does: 'help.keys.copy.does' },
  { keys: ['Ctrl + Z'], does: 'help.keys.undo.does' },
  { keys: ['Delete', 'Backspace'], does: 'help.keys.delete.does' },
  { keys: ['Esc'], does: 'help.keys.escape.does' },
];
