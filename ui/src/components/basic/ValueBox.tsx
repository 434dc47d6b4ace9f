import { Group, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const vt = ctx.monitoring ? ctx.valueText : { text: `${c.tags?.val ? '0.0' : '---'}`, error: false };
  const colour = vt.error ? '#ef4444' : colourOf(s.textColor, '#10b981');
  return (
    <Group>
      <Rect width={w} height={h} fill={colourOf(s.backgroundColor, ctx.look.background)} stroke="#334155" strokeWidth={1} cornerRadius={4} />
      <Text
        name="value-text"
        width={w}
        height={h}
        text={vt.text}
        fontSize={numberOf(s.fontSize, 20)}
        fontFamily={colourOf(s.fontFamily, 'monospace')}
        fontStyle="bold"
        align={colourOf(s.textAlign, 'center')}
        verticalAlign="middle"
        // Black text would vanish on the dark theme.
        fill={colour === '#000000' && ctx.dark ? '#ffffff' : colour}
        wrap="none"
      />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'ValueBox',
  caption: 'components.type.ValueBox',
  palette: { group: 'basic', rank: 9 },
  roles: ['val'],
  place: () => ({ style: { fontSize: 30 } }),
  settings: ['valueFormat'],
  looks: { light: { background: '#ffffff' }, dark: { background: 'rgba(255,255,255,0.05)' } },
  draw,
});
