import { describe, expect, it } from 'vitest';
import { MESSAGES } from '../../messages';
import { PALETTE, rolesFor } from '../catalog';
import { blend } from '../looks';
import { animates, descriptorOf } from '../registry';
import { comp, draw, named } from '../motors/testing/drawn';
import { faces } from './building3d';
import { themedTitleColour } from './DashboardTitle';

const COLOURS: Array<[string, string, string]> = [
  ['Blue', '#3b82f6', '파란'],
  ['Purple', '#8b5cf6', '보라'],
  ['Green', '#22c55e', '초록'],
  ['Red', '#ef4444', '빨간'],
  ['Orange', '#f97316', '주황'],
  ['Yellow', '#eab308', '노란'],
  ['Cyan', '#06b6d4', '청록'],
  ['Gray', '#64748b', '회색'],
];

describe('the central-monitoring set', () => {
  it('offers the title graphic and the eight 3-D buildings in the group "종합관제"', () => {
    const g = PALETTE.find((p) => p.id === 'overview')!;
    expect([g.name, g.items.map((i) => [i.type, i.caption])]).toEqual(['종합관제', [['DashboardTitle', '타이틀 그래픽'], ...COLOURS.map(([c, , ko]) => [`Building3D${c}`, `3D 빌딩 (${ko})`])]]);
    expect(COLOURS.every(([c]) => MESSAGES.en[`components.type.Building3D${c}` as keyof typeof MESSAGES.en])).toBe(true);
  });

  it.each([['DashboardTitle', [400, 60]], ...COLOURS.map(([c]) => [`Building3D${c}`, [90, 140]] as const)] as const)('%s binds no tag, is %j on placement, places without fields and never animates', (type, size) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual([]);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect(animates(comp(type))).toBe(false);
  });
});

describe('the title graphic', () => {
  it.each([
    [{ text: '종합 관제 현황', label: 'DashboardTitle' }, '종합 관제 현황'],
    [{ label: '에너지 관리' }, '에너지 관리'],
    [{}, ''],
  ])('%j shows "%s"', (extra, title) => {
    expect(named(draw('DashboardTitle', {}, extra), 'title-text')!.text).toBe(title);
  });

  it.each([
    [false, {}, '#0c4a6e', 27],
    [true, {}, '#f0f9ff', 27],
    [true, { style: { textColor: '#facc15', fontSize: 32 } }, '#facc15', 32],
  ] as const)('dark %s with %j draws its title in %s at %s', (dark, extra, fill, size) => {
    expect(named(draw('DashboardTitle', { dark }, { text: 'T', ...extra }), 'title-text')).toMatchObject({ fill, fontSize: size });
  });

  it.each([
    ['#ffffff', false, '#1e293b'],
    ['#f1f5f9', false, '#1e293b'],
    ['#fff', false, '#1e293b'],
    ['white', false, '#1e293b'],
    ['#ffffff', true, '#ffffff'],
    ['#000000', true, '#ffffff'],
    ['#000', true, '#ffffff'],
    ['#000000', false, '#000000'],
    ['#facc15', false, '#facc15'],
    ['rgba(255,255,255,1)', false, 'rgba(255,255,255,1)'],
  ] as const)('a title colour %s (dark theme %s) is drawn %s', (colour, dark, shown) => {
    expect(themedTitleColour(colour, dark)).toBe(shown);
  });
});

describe('the 3-D buildings', () => {
  it.each(COLOURS)('%s is drawn in %s: lit top, the colour on the left, shaded right', (c, base) => {
    const d = draw(`Building3D${c}`);
    expect([named(d, 'face-top')!.fill, named(d, 'face-left')!.fill, named(d, 'face-right')!.fill]).toEqual([blend(base, '#ffffff', 0.4), base, blend(base, '#000000', 0.35)]);
  });

  it('lights its windows on the dark theme', () => {
    expect(faces('#3b82f6', true).glass).not.toBe(faces('#3b82f6', false).glass);
  });
});
