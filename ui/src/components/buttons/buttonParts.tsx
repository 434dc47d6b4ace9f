// What the buttons and switches of "버튼/스위치" share: the command button's
// drawing, the lit push button, the page button and the facts of a switch.
import { Circle, Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import type { PageComponent } from '../../pages/model';
import { styleOf } from '../../pages/model';
import type { DescriptorInput } from '../descriptor';
import { colourOf, numberOf, type Drawer } from '../types';

export const ON = '#22c55e';
export const OFF = '#64748b';

/** A command button; a raised one (`depth` > 0) stands on a darker base. */
export const buttonDrawing =
  (depth: number): Drawer =>
  (c, w, h) => {
    const s = styleOf(c);
    const bg = colourOf(s.backgroundColor, '#3b82f6');
    return (
      <Group opacity={numberOf(s.bgOpacity, 1)}>
        {depth > 0 && <Rect y={depth} width={w} height={h - depth} fill="#1e3a8a" cornerRadius={8} />}
        <Rect width={w} height={h - depth} fill={bg} stroke={colourOf(s.strokeColor, bg)} strokeWidth={numberOf(s.strokeWidth, 0)} cornerRadius={depth ? 8 : 6} shadowBlur={depth ? 4 : 0} />
        <Text width={w} height={h - depth} text={String(c.text ?? t('components.button.text'))} align="center" verticalAlign="middle" fontSize={numberOf(s.fontSize, 14)} fontStyle="bold" fill={colourOf(s.textColor, '#ffffff')} />
      </Group>
    );
  };

/** The facts of the command buttons (plain and raised). */
export const commandButton: Partial<DescriptorInput> = {
  size: [100, 40],
  roles: ['action'],
  place: () => ({ text: t('components.button.text'), style: { backgroundColor: '#3b82f6' } }),
  settings: ['text', 'actionValue', 'toasts', 'buttonStyle'],
  click: 'button',
};

/** A round push button lit in `colour` while on. */
export const pushButtonDrawing =
  (colour: string, dim: string): Drawer =>
  (_c, w, h, ctx) => {
    const r = Math.min(w, h) / 2;
    return (
      <Group>
        <Circle x={w / 2} y={h / 2} radius={r - 1} fill="#334155" />
        <Circle x={w / 2} y={h / 2} radius={r * 0.75} fill={ctx.on ? colour : dim} shadowColor={colour} shadowBlur={ctx.on ? 12 : 0} />
      </Group>
    );
  };

/** A page button: its text on a dark plate with a light outline. */
export const navButtonDrawing: Drawer = (c, w, h) => {
  const s = styleOf(c);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={8} fill="#0f172a" stroke="#38bdf8" strokeWidth={1} />
      <Text width={w} height={h} text={String(c.text ?? c.label ?? '')} align={colourOf(s.textAlign, 'center')} verticalAlign="middle" fontSize={numberOf(s.labelFontSize, 14)} fontStyle={String(s.labelFontWeight ?? 'bold')} fill="#e2e8f0" padding={8} />
    </Group>
  );
};

/** A switch writes and reads one combined tag in `action`, or with split tags writes `action` and reads `sts` or `val`. */
export function switchRoles(c: PageComponent): readonly string[] {
  return c.useSplitTags === true ? ['action', 'sts', 'val'] : ['action'];
}

/** The facts every switch shares. */
export const switchFacts: Partial<DescriptorInput> = {
  roles: switchRoles,
  settings: ['switchOptions', 'toasts'],
  click: 'switch',
};
