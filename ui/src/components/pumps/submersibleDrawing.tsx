// The drawing the submersible pumps share: a pump standing in its pit's water,
// its riser going up and out to the right; the animated drain pump shows
// water moving up the riser, the sump pump its float switch.
import { Circle, Group, Line, Rect } from 'react-konva';
import type { Drawer } from '../types';
import { SubmersiblePump, drawn } from './equipmentParts';
import { RUN_COLOURS, spinAngle, stateOf } from './equipmentState';

export function submersibleDrawing(opts: { flow?: boolean; float?: boolean }): Drawer {
  return (_c, w, h, ctx) => {
    const state = stateOf(ctx);
    const L = ctx.look;
    const running = state === 'running';
    const waterTop = h * 0.42;
    const rx = w * 0.42;
    const pipeW = Math.max(3, w * 0.1);
    const pw = w * 0.5;
    const ph = h * 0.42;
    const dropY = (k: number) => waterTop - ((ctx.now / 12 + k * 14) % (waterTop - h * 0.14));
    return (
      <Group {...drawn(state)}>
        <Rect x={0} y={waterTop} width={w} height={h - waterTop} fill={L.water} opacity={0.35} />
        <Line points={[0, waterTop, w, waterTop]} stroke={L.waterTop} strokeWidth={1.5} />
        <Line points={[rx, h - ph - 2, rx, h * 0.12, w, h * 0.12]} stroke={L.pipe} strokeWidth={pipeW} lineJoin="round" />
        <SubmersiblePump x={rx - pw / 2} y={h - ph - 2} w={pw} h={ph} fill={RUN_COLOURS[state]} stroke={L.outline} pipe={L.pipe} angle={spinAngle(running, ctx)} />
        {opts.flow && running && [0, 1, 2].map((k) => <Circle key={k} x={rx} y={dropY(k)} radius={pipeW * 0.3} fill="#ffffff" opacity={0.85} listening={false} />)}
        {opts.float && (
          <Group listening={false}>
            <Line points={[rx + pw / 2, h - ph * 0.6, w * 0.88, waterTop]} stroke={L.outline} strokeWidth={1} />
            <Rect x={w * 0.8} y={waterTop - h * 0.03} width={w * 0.16} height={h * 0.06} cornerRadius={h * 0.03} fill={running ? '#facc15' : L.metal} stroke={L.outline} strokeWidth={1} />
          </Group>
        )}
      </Group>
    );
  };
}
