import { defineComponent } from '../descriptor';
import { navButtonDrawing } from './buttonParts';

export const descriptor = defineComponent({
  type: 'NavButtonDark',
  caption: 'components.type.NavButtonDark',
  palette: { group: 'buttons', rank: 4 },
  size: [140, 44],
  roles: [],
  click: 'navigate',
  draw: navButtonDrawing,
  settings: ['text', 'navigation', 'styleOnly'],
});
