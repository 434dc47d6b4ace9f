import { Group, Rect, Text } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { indicatorOn } from '../looks';
import { SafeImage } from '../SafeImage';
import { colourOf, numberOf, type Drawer } from '../types';

const draw: Drawer = (c, w, h, ctx) => {
  // The editor always shows the ON look with an "STS" badge; monitoring is ON exactly at 1.
  const on = indicatorOn(ctx.monitoring, ctx.read('sts'));
  const mode = String(c.statusMode ?? 'both');
  const text = String((on ? c.onText : c.offText) ?? '');
  const image = on ? c.onImage : c.offImage;
  const showImage = mode !== 'text' && typeof image === 'string' && image !== '';
  const showText = mode !== 'image' && text !== '';
  const bg = colourOf(on ? c.onBgColor : c.offBgColor, 'transparent');
  const empty = !showImage && !showText;
  const imgH = showText ? h * 0.7 : h;
  return (
    <Group>
      <Rect width={w} height={h} fill={bg === 'transparent' ? undefined : bg} stroke={empty ? '#64748b' : undefined} dash={empty ? [4, 4] : undefined} />
      {empty && <Text width={w} height={h} text={t('components.statusIndicator.empty')} align="center" verticalAlign="middle" fill="#94a3b8" />}
      {showImage && <SafeImage src={image} width={w} height={imgH} />}
      {showText && (
        <Text
          y={showImage ? imgH : 0}
          width={w}
          height={showImage ? h - imgH : h}
          text={text}
          align="center"
          verticalAlign="middle"
          fontStyle="bold"
          fontSize={numberOf(on ? c.onTextSize : c.offTextSize, 14)}
          fill={colourOf(on ? c.onTextColor : c.offTextColor, on ? '#10b981' : '#ef4444')}
        />
      )}
      {!ctx.monitoring && <Text x={w - 28} y={2} text="STS" fontSize={10} fill="#ffffff" padding={2} />}
    </Group>
  );
};

export const descriptor = defineComponent({
  type: 'StatusIndicator',
  caption: 'components.type.StatusIndicator',
  palette: { group: 'lamps', rank: 6 },
  size: [120, 120],
  roles: ['sts'],
  place: () => ({
    statusMode: 'text',
    onText: '',
    offText: '',
    onTextColor: '#10b981',
    offTextColor: '#ef4444',
    onTextSize: 14,
    offTextSize: 14,
    onBgColor: 'transparent',
    offBgColor: 'transparent',
  }),
  draw,
  settings: ['statusTexts'],
});
