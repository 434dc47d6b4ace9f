// A value display with green digits on a black screen in both themes.
import { defineComponent } from '../descriptor';
import { valueDisplay } from './valueDisplay';

export const descriptor = defineComponent({
  type: 'AnalogValueDisplayDark',
  caption: 'components.type.AnalogValueDisplayDark',
  palette: { group: 'hvacGraphics', rank: 15 },
  size: [100, 40],
  looks: { light: { screen: '#0f172a', frame: '#334155', digits: '#22c55e' }, dark: { screen: '#020617', frame: '#475569', digits: '#22c55e' } },
  draw: valueDisplay,
});
