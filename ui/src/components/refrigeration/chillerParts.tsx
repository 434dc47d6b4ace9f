// Parts the chillers share: a horizontal shell with its heads, and the
// control panel with the status lamp and the bound value.
import { Ellipse, Group, Rect } from 'react-konva';
import { drawingParts, type Look } from '../types';
import { StatusLamp, ValueText } from '../pumps/equipmentParts';
import type { RunState } from '../pumps/equipmentState';

/** A horizontal vessel: a body with elliptic heads at both ends. */
export function Shell(p: { x: number; y: number; w: number; h: number; fill: string; stroke: string }) {
  const rx = Math.min(p.w * 0.06, p.h * 0.3);
  return (
    <Group listening={false}>
      <Rect x={p.x + rx} y={p.y} width={p.w - 2 * rx} height={p.h} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      <Ellipse x={p.x + rx} y={p.y + p.h / 2} radiusX={rx} radiusY={p.h / 2} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
      <Ellipse x={p.x + p.w - rx} y={p.y + p.h / 2} radiusX={rx} radiusY={p.h / 2} fill={p.fill} stroke={p.stroke} strokeWidth={1.5} />
    </Group>
  );
}

/** The unit's control panel: its status lamp and, when bound, its value. */
export function ControlPanel(p: { x: number; y: number; w: number; h: number; state: RunState; value: string | null; look: Look }) {
  const L = p.look;
  const r = Math.min(p.w, p.h) * 0.16;
  return (
    <Group listening={false}>
      <Rect x={p.x} y={p.y} width={p.w} height={p.h} cornerRadius={2} fill={L.shade} stroke={L.outline} strokeWidth={1.5} />
      <StatusLamp x={p.x + p.w / 2} y={p.y + r + 3} r={r} state={p.state} stroke={L.outline} />
      {p.value !== null && <ValueText x={p.x} y={p.y + 2 * r + 6} w={p.w} text={p.value} size={Math.max(8, Math.min(13, p.w * 0.3))} fill={L.text} />}
    </Group>
  );
}

drawingParts(Shell, ControlPanel);
