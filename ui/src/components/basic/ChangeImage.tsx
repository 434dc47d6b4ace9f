import { Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { changeImageFrame } from '../looks';
import { SafeImage } from '../SafeImage';
import type { Drawer } from '../types';

const framesOf = (c: Parameters<Drawer>[0]) => (Array.isArray(c.frames) ? (c.frames.filter((f) => typeof f === 'string') as string[]) : []);

const draw: Drawer = (c, w, h, ctx) => {
  const frames = framesOf(c);
  if (frames.length === 0)
    return (
      <Group>
        <Rect width={w} height={h} stroke="#64748b" dash={[6, 4]} strokeWidth={1} />
        <Text width={w} height={h} text={t('components.type.ChangeImage')} align="center" verticalAlign="middle" fill="#94a3b8" fontSize={14} />
      </Group>
    );
  const src = changeImageFrame(c, ctx.monitoring, ctx.read('sts'), ctx.now) ?? frames[0];
  return <SafeImage src={src} width={w} height={h} />;
};

export const descriptor = defineComponent({
  type: 'ChangeImage',
  caption: 'components.type.ChangeImage',
  palette: { group: 'basic', rank: 11 },
  size: [200, 200],
  // Bound to `sts` only when the frames step with it.
  roles: (c) => (c.useStsTag === true ? ['sts'] : []),
  place: () => ({ frames: [], frameInterval: 1000 }),
  conditionExempt: true,
  animates: (c) => Array.isArray(c.frames) && c.frames.length > 1,
  draw,
  settings: ['frames', 'useStsTag'],
});
