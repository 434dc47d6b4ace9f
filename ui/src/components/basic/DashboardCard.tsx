import { Group, Line as KLine, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const header = s.useHeader !== false;
  return (
    <Group>
      <Rect width={w} height={h} fill={colourOf(s.backgroundColor ?? c.color, ctx.look.background)} stroke={colourOf(s.strokeColor, '#334155')} strokeWidth={numberOf(s.strokeWidth, 1)} cornerRadius={numberOf(s.cornerRadius, 12)} />
      {header && <Text x={12} y={10} width={w - 24} text={String(c.label ?? '')} fontSize={numberOf(s.fontSize, 16)} fontStyle="bold" align={colourOf(s.textAlign, 'left')} fill={colourOf(s.textColor, ctx.look.text)} />}
      {header && <KLine points={[0, 38, w, 38]} stroke={colourOf(s.strokeColor, '#334155')} strokeWidth={1} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'DashboardCard',
  caption: 'components.type.DashboardCard',
  palette: { group: 'basic', rank: 10 },
  size: [400, 300],
  roles: [],
  looks: { light: { background: '#ffffff', text: '#1e293b' }, dark: { background: '#1e293b', text: '#e2e8f0' } },
  draw,
  settings: ['cardStyle', 'behaviourStyle'],
});
