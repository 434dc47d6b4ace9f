// Outside the palette: a shape symbol: a rounded box in the running state's
// colour (its own background while stopped) with its value (`val`) in it.
import { Group, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { RUN_COLOURS, runState } from '../motors/runState';
import { drawn } from '../pumps/equipmentParts';
import { PANEL_LOOKS, shownValue } from '../overview/panelDrawing';
import { STS_VAL } from '../roles';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const state = runState(ctx);
  const fill = state === 'stopped' ? colourOf(s.backgroundColor ?? c.color, ctx.look.face) : RUN_COLOURS[state];
  const value = ctx.monitoring && ctx.read('val') !== undefined ? shownValue(ctx, 'val') : '';
  return (
    <Group {...drawn(state)}>
      <Rect name="symbol-body" width={w} height={h} cornerRadius={numberOf(s.cornerRadius, Math.min(w, h) * 0.15)} fill={fill} stroke={colourOf(s.strokeColor, ctx.look.axis)} strokeWidth={numberOf(s.strokeWidth, 2)} />
      {value !== '' && <Text name="value-text" width={w} height={h} text={value} align="center" verticalAlign="middle" fontStyle="bold" fontSize={Math.max(10, Math.min(h * 0.35, w * 0.2))} fill={state === 'stopped' ? ctx.look.text : '#ffffff'} wrap="none" />}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'SymbolShape',
  size: [80, 60],
  roles: STS_VAL,
  looks: PANEL_LOOKS,
  draw,
});
