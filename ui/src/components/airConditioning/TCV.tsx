// A temperature control valve: the valve under a motor actuator whose gauge
// shows the opening `val` (per cent); green while open.
import { Group, Rect, Text } from 'react-konva';
import { num } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { RUN } from '../fans/fanDrawing';
import { VAL } from '../roles';
import type { Drawer } from '../types';
import { valveBody, VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (c, w, h, ctx) => {
  const v = num(ctx.monitoring ? ctx.read('val') : c.val) ?? 0;
  const open = Math.min(1, Math.max(0, v / 100));
  const half = Math.min(w / 2, h * 0.33);
  const gx = w / 2 - half * 0.6 + 2;
  const gw = half * 1.2 - 4;
  return (
    <Group>
      {valveBody(w, h, ctx, 2, 0.22)}
      <Rect name="tcv-gauge" x={gx} y={h * 0.05 + h * 0.22 - 5} width={gw * open} height={3} fill={RUN} />
      <Text x={w / 2 - half * 0.6} y={h * 0.05} width={half * 1.2} height={h * 0.22 - 5} text="M" align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(8, h * 0.12)} fill={ctx.look.text} />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'TCV',
  caption: 'components.type.TCV',
  palette: { group: 'airConditioning', rank: 2 },
  size: [60, 70],
  roles: VAL,
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
});
