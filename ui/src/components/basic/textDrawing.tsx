// The drawing shared by the text types: the component's text in its style,
// hidden in monitoring by the advanced visibility rule.
import { Text } from 'react-konva';
import { styleOf } from '../../pages/model';
import { colourOf, numberOf, type Drawer } from '../types';

/** Text colour when the style names none. */
export const TEXT_LOOKS = { light: { text: '#1e293b' }, dark: { text: '#ffffff' } };

export const textDrawing: Drawer = (c, w, h, ctx) => {
  const s = styleOf(c);
  if (ctx.monitoring && s.useAdvancedVisibility === true && c.tags?.sts) {
    const shown = ctx.on !== (s.visibilityInvert === true);
    if (!shown) return null;
  }
  return (
    <Text
      width={w}
      height={h}
      text={String(c.text ?? c.label ?? '')}
      fontSize={numberOf(s.fontSize, 14)}
      fontFamily={colourOf(s.fontFamily, 'Inter, sans-serif')}
      fontStyle={String(s.fontWeight ?? 'normal') === 'bold' || Number(s.fontWeight) >= 600 ? 'bold' : 'normal'}
      align={colourOf(s.textAlign, 'left')}
      verticalAlign="middle"
      fill={colourOf(s.textColor, ctx.look.text)}
    />
  );
};
