// The alarm buttons: a warning face lit red while the alarm is on (alarm 1,
// else sts above 0); a click writes through the pages' control path.
import { Group, Line, Rect, Text } from 'react-konva';
import { t, type MessageKey } from '../../messages';
import { defineComponent, type ComponentDescriptor } from '../descriptor';
import { STS_VAL } from '../roles';
import type { Drawer } from '../types';
import { alarmButtonOn, HVAC_LOOKS, reads } from './hvacDrawing';

export const ALARM_ON = '#ef4444';

/** `mark`: the bell-less triangle of a plain alarm, or an arrow up (high) or down (low). */
function drawer(text: MessageKey, mark: 'alarm' | 'hi' | 'lo'): Drawer {
  return (_c, w, h, ctx) => {
    const r = reads(ctx);
    const on = alarmButtonOn(r.alarm, r.sts);
    const ink = on ? '#ffffff' : ctx.look.muted;
    const s = Math.min(h * 0.55, w * 0.25);
    const ix = 8;
    const iy = (h - s) / 2;
    const icon =
      mark === 'alarm' ? (
        <Group>
          <Line points={[ix + s / 2, iy, ix + s, iy + s, ix, iy + s]} closed stroke={ink} strokeWidth={2} lineJoin="round" />
          <Line points={[ix + s / 2, iy + s * 0.35, ix + s / 2, iy + s * 0.7]} stroke={ink} strokeWidth={2} lineCap="round" />
        </Group>
      ) : (
        <Line points={mark === 'hi' ? [ix, iy + s, ix + s / 2, iy, ix + s, iy + s] : [ix, iy, ix + s / 2, iy + s, ix + s, iy]} closed fill={ink} />
      );
    return (
      <Group>
        <Rect name="alarm-face" width={w} height={h} cornerRadius={6} fill={on ? ALARM_ON : ctx.look.panel} stroke={on ? '#b91c1c' : ctx.look.seam} strokeWidth={1.5} />
        {icon}
        <Text x={ix + s + 4} width={Math.max(10, w - ix - s - 8)} height={h} text={t(text)} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(9, Math.min(h * 0.4, 16))} fill={on ? '#ffffff' : ctx.look.text} wrap="none" ellipsis />
      </Group>
    );
  };
}

export function alarmButton(type: string, rank: number, text: MessageKey, mark: 'alarm' | 'hi' | 'lo'): ComponentDescriptor {
  return defineComponent({
    type,
    caption: `components.type.${type}` as MessageKey,
    palette: { group: 'hvacGraphics', rank },
    size: [100, 40],
    roles: STS_VAL,
    click: 'alarmButton',
    looks: HVAC_LOOKS,
    draw: drawer(text, mark),
  });
}
