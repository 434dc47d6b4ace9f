// The state buttons of the air-handler graphics: a two-part switch face whose
// lit half is the state `sts` shows; a click writes through the pages'
// control path by the button kind.
import { Group, Rect, Text } from 'react-konva';
import { t, type MessageKey } from '../../messages';
import { defineComponent, type ComponentDescriptor } from '../descriptor';
import { STS_VAL } from '../roles';
import type { Drawer } from '../types';
import { buttonValue, HVAC_LOOKS, hvacButtonFirst } from './hvacDrawing';

export interface StateFaces {
  first: MessageKey;
  second: MessageKey;
  /** Lit colours of the first and second state. */
  colours: readonly [string, string];
}

function drawer(type: string, f: StateFaces): Drawer {
  return (c, w, h, ctx) => {
    const first = hvacButtonFirst(type, buttonValue(c, ctx));
    const half = w / 2;
    const fs = Math.max(9, Math.min(h * 0.4, half * 0.3));
    const face = (i: 0 | 1, key: MessageKey) => {
      const lit = (i === 0) === first;
      return (
        <Group key={i} x={i * half}>
          {lit && <Rect name="lit-half" x={2} y={2} width={half - 4} height={h - 4} cornerRadius={(h - 4) / 2.5} fill={f.colours[i]} />}
          <Text width={half} height={h} text={t(key)} align="center" verticalAlign="middle" fontSize={fs} fontStyle="bold" fill={lit ? '#ffffff' : ctx.look.muted} wrap="none" ellipsis />
        </Group>
      );
    };
    return (
      <Group>
        <Rect width={w} height={h} cornerRadius={h / 2.5} fill={ctx.look.panel} stroke={ctx.look.seam} strokeWidth={1.5} />
        {face(0, f.first)}
        {face(1, f.second)}
      </Group>
    );
  };
}

export function stateButton(type: string, rank: number | null, f: StateFaces): ComponentDescriptor {
  return defineComponent({
    type,
    caption: rank === null ? null : (`components.type.${type}` as MessageKey),
    palette: rank === null ? null : { group: 'hvacGraphics', rank },
    size: [120, 36],
    roles: STS_VAL,
    click: 'hvacButton',
    looks: HVAC_LOOKS,
    draw: drawer(type, f),
  });
}

export const RUN_STOP: readonly [string, string] = ['#16a34a', '#64748b'];
