// A pipe wrapped in a heating cable: the pipe drawn as the other pipes are
// (with their flow animation), the cable wound round it, glowing while the
// heating runs (`sts`).
import { Group, Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import { drawn } from '../pumps/equipmentParts';
import { RUN_COLOURS } from '../pumps/equipmentState';
import { horizontal, pipeDrawing, pipeFacts, pipeThickness } from '../pipes/pipeDrawing';
import type { Drawer } from '../types';

const pipe = pipeDrawing(horizontal, (_w, h) => h);
const COIL_ON = '#f97316';
const COIL_OFF = RUN_COLOURS.stopped;

const draw: Drawer = (c, w, h, ctx) => {
  const t = pipeThickness(c, h);
  const amp = Math.min(h / 2 - 1, t * 0.5 + 4);
  const turns = Math.max(3, Math.round(w / Math.max(8, t * 1.6)));
  const pts: number[] = [];
  for (let i = 0; i <= turns * 2; i++) pts.push((w * i) / (turns * 2), h / 2 + (i % 2 === 0 ? -amp : amp));
  return (
    <Group {...drawn(ctx.on ? 'running' : 'stopped')}>
      {pipe(c, w, h, ctx)}
      <Line name="coil" points={pts} stroke={ctx.on ? COIL_ON : COIL_OFF} strokeWidth={Math.max(1.5, t * 0.22)} lineJoin="round" listening={false} />
    </Group>
  );
};

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeHeatingCoil',
  caption: 'components.type.PipeHeatingCoil',
  palette: { group: 'heatSource', rank: 3 },
  size: [160, 30],
  roles: ['sts'],
  draw,
});
