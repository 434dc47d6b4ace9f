// The absorption chiller drawings: the generator drum on top heated while the
// unit runs, the absorber and evaporator shells below, the control panel with
// the status lamp and the bound value; front, flat-panel and isometric forms.
import { Group, Line, Rect } from 'react-konva';
import { drawnOnce } from '../drawnOnce';
import type { Drawer } from '../types';
import { drawn } from '../pumps/equipmentParts';
import { RUN_COLOURS, boundValue, stateOf } from '../pumps/equipmentState';
import { ControlPanel, Shell } from './chillerParts';
import { IsoFaces } from '../tanks/tankDrawing';

const HEAT = '#f97316';

export function absorptionDrawing(form: 'front' | 'flat' | 'iso'): Drawer {
  return (c, w, h, ctx) => {
    const state = stateOf(ctx);
    const L = ctx.look;
    const value = boundValue(ctx, 'val');
    const heated = state === 'running';
    const d = form === 'iso' ? Math.min(w, h) * 0.16 : 0;
    const bx = w * 0.03;
    const by = h * 0.3 + d;
    const bw = w * 0.94 - d;
    const bh = h * 0.62 - d;
    const drum = { x: bx + bw * 0.1, y: h * 0.06 + d * 0.4, w: bw * 0.6, h: h * 0.18 };
    const drumFill = heated ? HEAT : state === 'fault' ? RUN_COLOURS.fault : L.metal;
    const facts = [w, h, L];
    // The shells and pipes are made once for the unit's size and look, the drum once in each of its colours.
    const fixed = drawnOnce(c, 'absorption', facts, () => ({
      faces: form === 'iso' && <IsoFaces x={bx} y={by} w={bw} h={bh} d={d} top={L.shade} side={L.metal} stroke={L.outline} />,
      body: <Rect x={bx} y={by} width={bw} height={bh} fill={L.body} stroke={L.outline} strokeWidth={2} cornerRadius={form === 'flat' ? 4 : 0} />,
      shells:
        form === 'flat' ? (
          <Group listening={false}>
            {[0.25, 0.5].map((k) => (
              <Line key={k} points={[bx + bw * k, by + 4, bx + bw * k, by + bh - 4]} stroke={L.outline} strokeWidth={1} opacity={0.5} />
            ))}
            <Rect x={bx + bw * 0.05} y={by + bh * 0.15} width={bw * 0.4} height={bh * 0.25} cornerRadius={bh * 0.12} stroke={L.outline} strokeWidth={1} />
            <Rect x={bx + bw * 0.05} y={by + bh * 0.55} width={bw * 0.4} height={bh * 0.25} cornerRadius={bh * 0.12} stroke={L.outline} strokeWidth={1} />
          </Group>
        ) : (
          <Group listening={false}>
            <Shell x={bx + bw * 0.05} y={by + bh * 0.12} w={bw * 0.66} h={bh * 0.34} fill={L.shade} stroke={L.outline} />
            <Shell x={bx + bw * 0.05} y={by + bh * 0.54} w={bw * 0.66} h={bh * 0.34} fill={L.shade} stroke={L.outline} />
          </Group>
        ),
      riser: <Line points={[drum.x + drum.w * 0.2, drum.y + drum.h, drum.x + drum.w * 0.2, by]} stroke={L.pipe} strokeWidth={3} />,
      riser2: <Line points={[drum.x + drum.w * 0.8, drum.y + drum.h, drum.x + drum.w * 0.8, by]} stroke={L.pipe} strokeWidth={3} />,
    }));
    const generator = drawnOnce(c, `drum-${drumFill}`, facts, () => <Shell x={drum.x} y={drum.y} w={drum.w} h={drum.h} fill={drumFill} stroke={L.outline} />);
    return (
      <Group {...drawn(state)}>
        {fixed.faces}
        {fixed.body}
        {fixed.shells}
        {fixed.riser}
        {fixed.riser2}
        {generator}
        <ControlPanel x={bx + bw * 0.76} y={by + bh * 0.1} w={bw * 0.2} h={bh * 0.8} state={state} value={value} look={L} />
      </Group>
    );
  };
}
