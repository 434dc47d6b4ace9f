// A value display on a light panel (dark in the dark theme).
import { defineComponent } from '../descriptor';
import { valueDisplay } from './valueDisplay';

export const descriptor = defineComponent({
  type: 'AnalogValueDisplay',
  caption: 'components.type.AnalogValueDisplay',
  palette: { group: 'hvacGraphics', rank: 14 },
  size: [100, 40],
  looks: { light: { screen: '#ffffff', frame: '#94a3b8', digits: '#0f172a' }, dark: { screen: '#1e293b', frame: '#64748b', digits: '#f1f5f9' } },
  draw: valueDisplay,
});
