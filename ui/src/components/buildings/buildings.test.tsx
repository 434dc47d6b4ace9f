import { describe, expect, it } from 'vitest';
import { PALETTE, rolesFor } from '../catalog';
import { animates, descriptorOf } from '../registry';
import { comp, draw, shapes } from '../motors/testing/drawn';

const BUILDINGS: Array<[string, string]> = [
  ['DistrictHeating', '지역난방'],
  ['OfficeBuilding', '오피스빌딩'],
  ['Apartment', '아파트'],
  ['House', '주택'],
  ['FactoryBuilding', '공장'],
  ['School', '학교/관공서'],
  ['Warehouse', '창고'],
  ['Hospital', '병원'],
  ['Supermarket', '마트/슈퍼'],
  ['DataCenter', '데이터센터'],
  ['ChemicalPlant', '화학공장'],
  ['PowerStation', '발전소'],
];

describe('the buildings', () => {
  it('are offered in the palette group "빌딩" in order with their captions', () => {
    const g = PALETTE.find((p) => p.id === 'buildings')!;
    expect([g.name, g.items.map((i) => [i.type, i.caption])]).toEqual(['빌딩', BUILDINGS]);
  });

  it.each(BUILDINGS.map(([t]) => t))('%s binds no tag, places without fields, never animates and draws a picture of its own', (type) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual([]);
    expect(d.size).toEqual(type === 'OfficeBuilding' || type === 'Apartment' ? [100, 120] : [120, 100]);
    expect(d.place(d.size[0], d.size[1])).toEqual({});
    expect(d.click).toBe('status');
    expect(animates(comp(type))).toBe(false);
    expect(shapes(draw(type)).length).toBeGreaterThan(6);
  });

  it('no two buildings draw alike', () => {
    const sigs = BUILDINGS.map(([t]) => JSON.stringify(shapes(draw(t)).map((p) => [p.x, p.y, p.points, p.fill])));
    expect(new Set(sigs).size).toBe(BUILDINGS.length);
  });

  it.each(BUILDINGS.map(([t]) => t))('%s lights its windows on the dark theme', (type) => {
    const fills = (dark: boolean) => shapes(draw(type, { dark })).map((p) => p.fill);
    expect(fills(true)).not.toEqual(fills(false));
  });
});
