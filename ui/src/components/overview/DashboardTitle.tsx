// The title graphic of a central-monitoring page: a banner with a raised
// centre plate, accent rails to both sides and the title in its style's size
// and colour. The title is the label, which the settings dialog always
// offers; a `text` that a page brings along wins.
import { Group, Line, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

/**
 * A chosen title colour that would vanish on the theme's plate: near-white
 * on the light theme turns dark slate, black on the dark theme turns white.
 */
export function themedTitleColour(colour: string, dark: boolean): string {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  const hex = m ? (m[1].length === 3 ? m[1].replace(/./g, '$&$&') : m[1]) : null;
  const rgb = hex ? [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) : null;
  if (!dark && (rgb ? rgb.every((v) => v >= 0xe6) : colour === 'white')) return '#1e293b';
  if (dark && (rgb ? rgb.every((v) => v === 0) : colour === 'black')) return '#ffffff';
  return colour;
}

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
        fill={themedTitleColour(colourOf(s.textColor, L.text), ctx.dark)}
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
  looks: {
    light: { band: 'rgba(14,165,233,0.08)', plate: '#e0f2fe', accent: '#0284c7', text: '#0c4a6e' },
    dark: { band: 'rgba(56,189,248,0.08)', plate: '#0c4a6e', accent: '#38bdf8', text: '#f0f9ff' },
  },
  draw,
  settings: ['text', 'textStyle', 'behaviourStyle'],
});
