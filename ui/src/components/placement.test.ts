import { describe, expect, it } from 'vitest';
import { placeComponent } from '../pages/editOps';
import type { IdSource, PageComponent } from '../pages/model';
import { PALETTE } from './catalog';

function ids(): IdSource {
  let n = 0;
  return { now: () => 1700000000000, random36: (k) => String(n++).padStart(k, '0') };
}
const comp = (id: string, label: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id, type: 'Pump', x: 100, y: 100, width: 60, height: 60, label, tags: {}, ...extra });

describe('placing a palette item', () => {
  const item = (type: string) => PALETTE.flatMap((g) => g.items).find((i) => i.type === type)!;
  it('centres the default size on the drop point and fills the placement fields', () => {
    const c = placeComponent(item('ValueBox'), { x: 300, y: 200 }, [], ids());
    expect(c).toMatchObject({ type: 'ValueBox', x: 270, y: 170, width: 60, height: 60, label: 'ValueBox', name: 'ValueBox', showLabel: false, tags: {}, style: { fontSize: 30 } });
    expect(c.id).toMatch(/^comp_1700000000000_[0-9a-z]{6}$/);
  });
  it('lamp shapes become a Lamp with their shape', () => {
    expect(placeComponent(item('LampLED'), { x: 20, y: 20 }, [], ids())).toMatchObject({ type: 'Lamp', style: { lampShape: 'led' }, width: 40 });
  });
  it.each([
    ['Button', [], 'Button', 'Button'],
    ['Button', [comp('a', 'Button', { type: 'Button', name: 'Button' })], 'Button_2', 'Button1'],
    ['Button', [comp('a', 'Button3', { type: 'Button', name: 'button' }), comp('b', 'Button', { name: 'BUTTON_2' })], 'Button_3', 'Button4'],
    ['SettingButton', [], 'SettingButton', '설정버튼'],
    ['ChangeImage', [], 'ChangeImage', 'FrameImage'],
  ])('%s beside %j: name %s, label %s', (type, existing, name, label) => {
    const c = placeComponent(item(type), { x: 0, y: 0 }, existing as PageComponent[], ids());
    expect([c.name, c.label]).toEqual([name, label]);
  });
});
