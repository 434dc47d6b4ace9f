// The title graphic of a central-monitoring page: a banner with a raised
// centre plate, accent rails to both sides and the title (`text`, else the
// label) in its style's size and colour.
import { Group, Line, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const s = styleOf(c);
  const title = String(c.text ?? c.label ?? '');
  const accent = colourOf(s.strokeColor, L.accent);
  const inset = Math.min(w * 0.08, h * 0.8);
  const y = h * 0.78;
  return (
    <Group>
      <Rect width={w} height={h} fill={colourOf(s.backgroundColor, L.band)} />
      <Line points={[inset, 0, w - inset, 0, w - inset * 1.5, h * 0.92, inset * 1.5, h * 0.92]} closed fill={L.plate} stroke={accent} strokeWidth={1.5} />
      <Line points={[0, y, inset * 1.3, y]} stroke={accent} strokeWidth={2} />
      <Line points={[w - inset * 1.3, y, w, y]} stroke={accent} strokeWidth={2} />
      {[0, 1, 2].map((i) => (
        <Line key={i} points={[inset * (0.15 + i * 0.22), h * 0.32, inset * (0.27 + i * 0.22), h * 0.5, inset * (0.15 + i * 0.22), h * 0.68]} stroke={accent} strokeWidth={2} opacity={0.4 + i * 0.3} />
      ))}
      {[0, 1, 2].map((i) => (
        <Line key={`r${i}`} points={[w - inset * (0.15 + i * 0.22), h * 0.32, w - inset * (0.27 + i * 0.22), h * 0.5, w - inset * (0.15 + i * 0.22), h * 0.68]} stroke={accent} strokeWidth={2} opacity={0.4 + i * 0.3} />
      ))}
      <Text
        name="title-text"
        x={inset * 1.5}
        width={w - inset * 3}
        height={h * 0.92}
        text={title}
        align={colourOf(s.textAlign, 'center')}
        verticalAlign="middle"
        fontSize={numberOf(s.fontSize, Math.max(12, Math.min(28, h * 0.45)))}
        fontStyle="bold"
        fontFamily={colourOf(s.fontFamily, 'Inter, sans-serif')}
        fill={colourOf(s.textColor, L.text)}
        wrap="none"
        ellipsis
      />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'DashboardTitle',
  caption: 'components.type.DashboardTitle',
  palette: { group: 'overview', rank: 1 },
  size: [400, 60],
  roles: [],
  settings: ['text'],
  looks: {
    light: { band: 'rgba(14,165,233,0.08)', plate: '#e0f2fe', accent: '#0284c7', text: '#0c4a6e' },
    dark: { band: 'rgba(56,189,248,0.08)', plate: '#0c4a6e', accent: '#38bdf8', text: '#f0f9ff' },
  },
  draw,
});
