// "버튼/스위치": command buttons, setting button, switches, page and schedule buttons.
import { Circle, Group, Line, Rect, Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { colourOf, numberOf, type Drawer } from '../types';

const button: Drawer = (c, w, h) => {
  const s = styleOf(c);
  const bg = colourOf(s.backgroundColor, '#3b82f6');
  const depth = c.type === 'Button3D' ? 4 : 0;
  return (
    <Group opacity={numberOf(s.bgOpacity, 1)}>
      {depth > 0 && <Rect y={depth} width={w} height={h - depth} fill="#1e3a8a" cornerRadius={8} />}
      <Rect width={w} height={h - depth} fill={bg} stroke={colourOf(s.strokeColor, bg)} strokeWidth={numberOf(s.strokeWidth, 0)} cornerRadius={depth ? 8 : 6} shadowBlur={depth ? 4 : 0} />
      <Text width={w} height={h - depth} text={String(c.text ?? '버튼')} align="center" verticalAlign="middle" fontSize={numberOf(s.fontSize, 14)} fontStyle="bold" fill={colourOf(s.textColor, '#ffffff')} />
    </Group>
  );
};

const settingButton: Drawer = (c, w, h, ctx) => {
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
      <Rect width={fieldW} height={h} fill={ctx.dark ? '#0f172a' : '#ffffff'} stroke="#475569" cornerRadius={4} />
      <Text x={6} width={fieldW - 12} height={h} text={`${text}${s.unit ? ` ${String(s.unit)}` : ''}`} align="right" verticalAlign="middle" fontSize={16} fontFamily="monospace" fill={colourOf(s.textColor, '#10b981')} />
      <Rect x={fieldW + gap} width={w - fieldW - gap} height={h} fill={colourOf(s.backgroundColor, '#3b82f6')} cornerRadius={4} />
      <Text x={fieldW + gap} width={w - fieldW - gap} height={h} text={String(c.text ?? '설정')} align="center" verticalAlign="middle" fontSize={14} fontStyle="bold" fill="#ffffff" />
    </Group>
  );
};

const ON = '#22c55e';
const OFF = '#64748b';

const toggle: Drawer = (_c, w, h, ctx) => {
  const r = h / 2;
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={r} fill={ctx.on ? ON : OFF} />
      <Circle x={ctx.on ? w - r : r} y={r} radius={r - 3} fill="#ffffff" />
    </Group>
  );
};

const slide: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={4} fill="#1e293b" stroke="#475569" />
    <Rect x={ctx.on ? w / 2 : 2} y={2} width={w / 2 - 2} height={h - 4} cornerRadius={3} fill={ctx.on ? ON : OFF} />
    <Text x={ctx.on ? 2 : w / 2} width={w / 2 - 2} height={h} text={ctx.on ? 'ON' : 'OFF'} align="center" verticalAlign="middle" fill="#cbd5e1" fontSize={Math.min(14, h / 2.5)} />
  </Group>
);

const rocker: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={6} fill="#0f172a" stroke="#475569" />
    <Rect x={4} y={ctx.on ? 4 : h / 2} width={w - 8} height={h / 2 - 4} cornerRadius={4} fill={ctx.on ? ON : OFF} />
    <Text y={4} width={w} height={h / 2 - 4} text="I" align="center" verticalAlign="middle" fill="#f8fafc" />
    <Text y={h / 2} width={w} height={h / 2 - 4} text="O" align="center" verticalAlign="middle" fill="#f8fafc" />
  </Group>
);

const selector: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2;
  const a = ((ctx.on ? 45 : -45) * Math.PI) / 180;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r - 2} fill="#1e293b" stroke="#94a3b8" strokeWidth={2} />
      <Line points={[w / 2 - Math.sin(a) * (r - 8), h / 2 + Math.cos(a) * (r - 8), w / 2 + Math.sin(a) * (r - 8), h / 2 - Math.cos(a) * (r - 8)]} stroke={ctx.on ? ON : '#e2e8f0'} strokeWidth={Math.max(4, r / 4)} lineCap="round" />
    </Group>
  );
};

const pushButton = (colour: string, dim: string): Drawer => (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r - 1} fill="#334155" />
      <Circle x={w / 2} y={h / 2} radius={r * 0.75} fill={ctx.on ? colour : dim} shadowColor={colour} shadowBlur={ctx.on ? 12 : 0} />
    </Group>
  );
};

const emergency: Drawer = (_c, w, h, ctx) => {
  const r = Math.min(w, h) / 2;
  return (
    <Group>
      <Circle x={w / 2} y={h / 2} radius={r - 1} fill="#facc15" />
      <Circle x={w / 2} y={h / 2} radius={r * 0.65} fill={ctx.on ? '#dc2626' : '#991b1b'} stroke="#7f1d1d" strokeWidth={2} />
      <Text width={w} height={h} text="STOP" align="center" verticalAlign="middle" fill="#fff" fontStyle="bold" fontSize={Math.max(8, r / 3)} />
    </Group>
  );
};

/** The plain switch: a lever in a plate, up when on. */
const lever: Drawer = (_c, w, h, ctx) => (
  <Group>
    <Rect width={w} height={h} cornerRadius={6} fill="#e2e8f0" stroke="#64748b" />
    <Rect x={w * 0.3} y={h * 0.15} width={w * 0.4} height={h * 0.7} cornerRadius={w * 0.2} fill="#334155" />
    <Circle x={w / 2} y={ctx.on ? h * 0.3 : h * 0.7} radius={w * 0.18} fill={ctx.on ? ON : '#ef4444'} />
  </Group>
);

const navButton: Drawer = (c, w, h) => {
  const s = styleOf(c);
  return (
    <Group>
      <Rect width={w} height={h} cornerRadius={8} fill="#0f172a" stroke="#38bdf8" strokeWidth={1} />
      <Text width={w} height={h} text={String(c.text ?? c.label ?? '')} align={colourOf(s.textAlign, 'center')} verticalAlign="middle" fontSize={numberOf(s.labelFontSize, 14)} fontStyle={String(s.labelFontWeight ?? 'bold')} fill="#e2e8f0" padding={8} />
    </Group>
  );
};

export const buttonDrawers: Record<string, Drawer> = {
  Button: button,
  Button3D: button,
  ScheduleButton: button,
  SettingButton: settingButton,
  Switch: lever,
  ToggleSwitch: toggle,
  SlideSwitch: slide,
  RockerSwitch: rocker,
  SelectorSwitch: selector,
  PushButtonGreen: pushButton('#22c55e', '#14532d'),
  PushButtonRed: pushButton('#ef4444', '#7f1d1d'),
  EmergencyStop: emergency,
  NavButtonDark: navButton,
  PageSelectButton: navButton,
};
