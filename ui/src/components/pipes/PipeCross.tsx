import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeCross',
  caption: 'components.type.PipeCross',
  palette: { group: 'pipes', rank: 11 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [
    [0, h / 2, w, h / 2],
    [w / 2, 0, w / 2, h],
  ]),
});
