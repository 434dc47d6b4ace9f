// The temperature sensors' value: `val` with one decimal and ℃, drawn only
// when the sensor is set to show it (`useValTag`), in `style.fontSize` and
// `style.textColor`.
import { Text } from 'react-konva';
import { styleOf, type PageComponent } from '../../pages/model';
import { numberText } from '../fans/fanDrawing';
import { colourOf, numberOf, type DrawContext } from '../types';

export function sensorValue(c: PageComponent, ctx: DrawContext, x: number, y: number, w: number, h: number) {
  if (c.useValTag !== true) return null;
  const s = styleOf(c);
  const v = ctx.monitoring ? ctx.read('val') : c.val;
  return <Text name="value-text" x={x} y={y} width={w} height={h} text={numberText(v, 1, '℃')} align="center" verticalAlign="middle" fontStyle="bold" fontSize={numberOf(s.fontSize, 12)} fill={colourOf(s.textColor, ctx.look.text)} wrap="none" />;
}
