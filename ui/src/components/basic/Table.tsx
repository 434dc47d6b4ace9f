import { Group, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  const cfg = (c.config && typeof c.config === 'object' ? c.config : {}) as Record<string, unknown>;
  const s = styleOf(c);
  const rows = Math.max(1, numberOf(cfg.rows ?? s.rows, 4));
  const cols = Math.max(1, numberOf(cfg.cols ?? s.cols, 3));
  const cells = (cfg.cells && typeof cfg.cells === 'object' ? cfg.cells : {}) as Record<string, { value?: string; isTagBinding?: boolean; tagId?: string }>;
  const stroke = colourOf(s.strokeColor, '#64748b');
  const cw = w / cols;
  const rh = h / rows;
  const out = [];
  for (let r = 0; r < rows; r++)
    for (let k = 0; k < cols; k++) {
      const cell = cells[`${r}_${k}`];
      const t = cell ? String(cell.isTagBinding && cell.tagId ? (ctx.monitoring ? ctx.readTag(cell.tagId) ?? '' : cell.tagId) : cell.value ?? '') : '';
      const bold = (cfg.headerRow !== false && cfg.boldHeader !== false && r === 0) || (cfg.boldCol1 === true && k === 0);
      out.push(
        <Group key={`${r}_${k}`} x={k * cw} y={r * rh}>
          <Rect width={cw} height={rh} stroke={stroke} strokeWidth={1} fill={r === 0 && cfg.headerRow !== false ? 'rgba(100,116,139,0.35)' : undefined} />
          <Text width={cw} height={rh} text={t} align="center" verticalAlign="middle" fontSize={numberOf(s.fontSize, 14)} fontStyle={bold ? 'bold' : 'normal'} fill={ctx.look.text} />
        </Group>,
      );
    }
  return <Group>{out}</Group>;
};

export const descriptor = defineComponent({
  type: 'Table',
  caption: 'components.type.Table',
  palette: { group: 'basic', rank: 7 },
  roles: [],
  place: () => ({ style: { strokeColor: '#64748b', cols: 2, rows: 2 } }),
  looks: { light: { text: '#1e293b' }, dark: { text: '#e2e8f0' } },
  draw,
  settings: ['tableConfig'],
});
