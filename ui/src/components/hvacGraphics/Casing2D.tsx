// A light air-handler casing (slate in the dark theme).
import { defineComponent } from '../descriptor';
import { casing } from './casing';

export const descriptor = defineComponent({
  type: 'Casing2D',
  caption: 'components.type.Casing2D',
  palette: { group: 'hvacGraphics', rank: 1 },
  size: [400, 160],
  looks: { light: { casing: '#e2e8f0', edge: '#64748b', seam: '#94a3b8' }, dark: { casing: '#334155', edge: '#94a3b8', seam: '#64748b' } },
  draw: casing,
  settings: ['styleOnly'],
});
