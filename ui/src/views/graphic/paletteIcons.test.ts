// The palette's pictures point at files the asset set holds.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PALETTE } from '../../components/catalog';
import { PICTOGRAMS, paletteIconOf } from './paletteIcons';

const PUBLIC = join(__dirname, '..', '..', '..', 'public');

describe('palette pictures', () => {
  it('know every pictogram of the icons folder, and no other', () => {
    const files = readdirSync(join(PUBLIC, 'icons')).filter((f) => f.endsWith('.svg')).map((f) => f.slice(0, -4)).sort();
    expect([...PICTOGRAMS].sort()).toEqual(files);
  });

  it('of every palette item are files of the asset set', () => {
    const shown = PALETTE.flatMap((g) => g.items).map((i) => paletteIconOf(i.type)).filter((s): s is string => s !== null);
    expect(shown.length).toBeGreaterThan(60);
    for (const src of new Set(shown)) expect(existsSync(join(PUBLIC, src)), src).toBe(true);
  });

  it.each([
    ['Boiler', './icons/Boiler.svg'],
    ['PipeElbowTR', './icons/PipeElbowTR.svg'],
    ['WaterReservoirAB', './icons/water_reservoir.svg'],
    ['WaterTankPIDFull', './icons/water_reservoir.svg'],
    ['DrainagePIDFull', './icons/water_reservoir.svg'],
    ['FireWaterTankLP', './icons/fire_water_tank.svg'],
    ['SepticTankLP', './icons/septic_tank.svg'],
    ['BoosterPumpDetailed', './graphics/webp/booster_pump_3d.webp'],
    ['CoolingTowerIsometric', './graphics/Chillers/cooling_tower_isometric.svg'],
    ['AbsorptionChillerIsometric', './graphics/Chillers/absorption-chiller.svg'],
    ['Trend', null],
    ['water_reservoir_typo', null],
  ])('%s shows %s', (type, src) => {
    expect(paletteIconOf(type)).toBe(src);
    if (src) expect(existsSync(join(PUBLIC, src))).toBe(true);
  });
});
