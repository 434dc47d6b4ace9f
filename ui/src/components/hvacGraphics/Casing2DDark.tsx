// A dark air-handler casing in both themes.
import { defineComponent } from '../descriptor';
import { casing } from './casing';

export const descriptor = defineComponent({
  type: 'Casing2DDark',
  caption: 'components.type.Casing2DDark',
  palette: { group: 'hvacGraphics', rank: 2 },
  size: [400, 160],
  looks: { light: { casing: '#1e293b', edge: '#475569', seam: '#334155' }, dark: { casing: '#0f172a', edge: '#475569', seam: '#1e293b' } },
  draw: casing,
  settings: ['styleOnly'],
});
