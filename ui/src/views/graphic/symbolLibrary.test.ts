import { describe, expect, it } from 'vitest';
// The generator of the shipped graphics: the palette must offer exactly the library symbols it lists.
// @ts-expect-error: a plain Node module without types
import { graphicFiles } from '../../../gen/graphics.mjs';
import { libraryByGroup, type LibraryEntry } from './symbolLibrary';

/** The symbol list the desktop command gives for the shipped graphics folder (WebP pictures stand in by name). */
function shipped(): LibraryEntry[] {
  const out: LibraryEntry[] = [];
  for (const [path, text] of (graphicFiles() as Map<string, string>).entries()) {
    const m = /^graphics\/([^/]+)\/(.+)\.svg$/.exec(path);
    if (m) out.push({ id: m[2], filename: `${m[2]}.svg`, type: 'svg', category: m[1], content: text });
  }
  for (const id of ['booster_pump_3d', 'chiller', 'start_btn']) out.push({ id, filename: `${id}.webp`, type: 'raster', category: 'webp', src: 'data:image/webp;base64,AA==' });
  return out;
}

describe('the symbol library in the palette', () => {
  it('offers the shipped symbols by group and leaves out what built-in components draw', () => {
    const groups = Object.fromEntries([...libraryByGroup(shipped())].map(([g, list]) => [g, list.map((e) => e.id)]));
    expect(groups).toEqual({
      pumps: ['submersible_pump_01', 'sump_pump_dual_01'],
      airConditioning: ['airflow_cooling', 'airflow_heating', 'coil_steam', 'fan_return', 'fan_supply', 'fire_detector_alarm', 'fire_detector_normal', 'pressure_gauge', 'check_valve', 'gate_valve', 'valve_ball', 'valve_control', 'valve_globe'],
      libraryWebp: ['booster_pump_3d', 'chiller', 'start_btn'],
    });
  });

  it.each([
    [{ id: 'a', filename: 'a.svg', type: 'svg', category: 'Uncategorized', content: '<svg/>' }, 'libraryOther'],
    [{ id: 'a', filename: 'a.svg', type: 'svg', category: 'Others', content: '<svg/>' }, null],
    [{ id: 'a', filename: 'a.svg', type: 'svg', category: 'Mine', content: '<svg/>' }, null],
    [{ id: 'Damper2D', filename: 'Damper2D.png', type: 'raster', category: 'Controllers', src: 'data:' }, null],
    [{ id: 'x', filename: 'x.png', type: 'raster', category: 'Controllers', src: 'data:' }, 'controllers'],
    [{ id: 'x', filename: 'x.svg', type: 'svg', category: 'Controllers' }, null],
  ] as const)('puts %j in %s', (e, group) => {
    const got = [...libraryByGroup([e as LibraryEntry]).keys()];
    expect(got).toEqual(group ? [group] : []);
  });
});
