import { Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import { styleOf } from '../../pages/model';
import { defineComponent } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

/** The value field beside the button, its share of the width set by `layoutRatio`. */
const draw: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  const gap = numberOf(s.buttonGap, 10);
  const ratio = typeof s.layoutRatio === 'string' && /^\d:\d$/.test(s.layoutRatio) ? Number(s.layoutRatio[0]) / 10 : 0.6;
  const fieldW = Math.max(20, (w - gap) * ratio);
  const shown = ctx.monitoring && (c.tags?.val || c.tags?.action) ? ctx.read(c.tags?.val ? 'val' : 'action') : c.val;
  const d = s.decimals === undefined || s.decimals === '' ? 1 : numberOf(s.decimals, 1);
  const n = typeof shown === 'number' ? shown : Number(shown);
  const text = shown === undefined || shown === null || shown === '' ? '---' : Number.isFinite(n) ? n.toFixed(d) : String(shown);
  return (
    <Group>
      <Rect width={fieldW} height={h} fill={ctx.look.field} stroke="#475569" cornerRadius={4} />
      <Text x={6} width={fieldW - 12} height={h} text={`${text}${s.unit ? ` ${String(s.unit)}` : ''}`} align="right" verticalAlign="middle" fontSize={16} fontFamily="monospace" fill={colourOf(s.textColor, '#10b981')} />
      <Rect x={fieldW + gap} width={w - fieldW - gap} height={h} fill={colourOf(s.backgroundColor, '#3b82f6')} cornerRadius={4} />
      <Text x={fieldW + gap} width={w - fieldW - gap} height={h} text={String(c.text ?? t('components.settingButton.text'))} align="center" verticalAlign="middle" fontSize={14} fontStyle="bold" fill="#ffffff" />
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'SettingButton',
  caption: 'components.type.SettingButton',
  palette: { group: 'buttons', rank: 2 },
  size: [160, 45],
  roles: ['action'],
  place: () => ({ text: t('components.settingButton.text'), style: { backgroundColor: '#3b82f6' } }),
  click: 'setting',
  looks: { light: { field: '#ffffff' }, dark: { field: '#0f172a' } },
  draw,
  settings: ['text', 'useSplitTags', 'settingValue', 'toasts'],
});
