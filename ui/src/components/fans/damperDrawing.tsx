// Louvre blades seen face on: closed they overlap into a wall, open they turn
// edge on; the opening runs from 0 (shut) to 1 (fully open).
import { Circle, Group, Rect } from 'react-konva';

export function louvres(x: number, y: number, w: number, h: number, opening: number, fill: string, pivot: string, blades: number) {
  const pitch = h / blades;
  const open = Math.min(1, Math.max(0, opening));
  const visible = Math.max(2, pitch * Math.cos((open * Math.PI) / 2));
  // The blades first, then their pivots: each pivot lies on its own blade alone, and the pivots, which never
  // change, make one kept run after the blades, which change with the opening, instead of one between each two.
  const out = [];
  const pivots = [];
  for (let i = 0; i < blades; i++) {
    const cy = y + pitch * (i + 0.5);
    out.push(<Rect key={`b${i}`} x={x + 2} y={cy - visible / 2} width={w - 4} height={visible} fill={fill} cornerRadius={1} />);
    pivots.push(<Circle key={`p${i}`} x={x + w / 2} y={cy} radius={Math.max(1.5, pitch * 0.1)} fill={pivot} />);
  }
  out.push(...pivots);
  return <Group name="damper-blades">{out}</Group>;
}
