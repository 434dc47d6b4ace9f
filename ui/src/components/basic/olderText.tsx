// The older value texts drawn as the tag value box: the canvas works out the
// value box's text only for the value box itself, so these format their
// value here the same way (a temperature text in ℃ unless its unit is set).
import type { PageComponent } from '../../pages/model';
import { valueBoxText } from '../../pages/values';
import type { Drawer } from '../types';
import { descriptor as valueBox } from './ValueBox';

export function olderTextDrawing(unit?: string): Drawer {
  return (c, w, h, ctx) => {
    if (!ctx.monitoring) return valueBox.draw(c, w, h, ctx);
    const shown: PageComponent = unit !== undefined && c.unit === undefined ? { ...c, unit } : c;
    return valueBox.draw(c, w, h, { ...ctx, valueText: valueBoxText(shown, ctx.read, false, undefined) });
  };
}
