// Types without a drawing of their own: a grey box with the type name.
import { Group, Rect, Text } from 'react-konva';
import type { Drawer } from './types';

export const greyBox: Drawer = (c, w, h) => (
  <Group>
    <Rect width={w} height={h} fill="#64748b" stroke="#ffffff" strokeWidth={1} />
    <Text width={w} height={h} text={c.type} fill="#ffffff" fontSize={Math.max(9, Math.min(14, h / 3))} align="center" verticalAlign="middle" wrap="char" />
  </Group>
);
