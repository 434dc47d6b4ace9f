// The shipped drawings in public/ are the generator's output, byte for byte:
// regenerating them from the same script changes nothing.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node module without types
import { graphicFiles } from '../../../gen/graphics.mjs';

const PUBLIC = join(__dirname, '..', '..', '..', 'public');
const listed = (dir: string) =>
  readdirSync(join(PUBLIC, dir), { recursive: true, withFileTypes: true })
    .filter((d) => d.isFile())
    .map((d) => relative(PUBLIC, join(d.parentPath, d.name)))
    .sort();

describe('the shipped graphics and pictograms', () => {
  it('are exactly what the generator makes, twice over', () => {
    const made = graphicFiles() as Map<string, string>;
    expect((graphicFiles() as Map<string, string>)).toEqual(made);
    const svg = [...listed('graphics'), ...listed('icons')].filter((p) => p.endsWith('.svg'));
    expect(svg).toEqual([...made.keys()].sort());
    for (const [path, text] of made) expect(readFileSync(join(PUBLIC, path), 'utf8'), path).toBe(text);
  });

  it('are self-contained SVG documents with a viewBox and no script or outside reference', () => {
    for (const text of (graphicFiles() as Map<string, string>).values()) {
      expect(text).toMatch(/^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 \d+ \d+"/);
      expect(text).not.toMatch(/<script|on\w+=|href="http|xlink:href/i);
    }
  });
});

describe('the rendered equipment pictures', () => {
  it.each([
    ['chiller', 'chiller_run'],
    ['hex', 'hex_run'],
    ['hex_pump', 'hex_pump_run'],
    ['booster_pump_3d', 'booster_pump_run_3d'],
    ['heating_coil_off', 'heating_coil_on'],
    ['stop_btn', 'start_btn'],
  ])('%s and %s are two different pictures', (stopped, running) => {
    const read = (n: string) => readFileSync(join(PUBLIC, 'graphics', 'webp', `${n}.webp`));
    expect(read(stopped).equals(read(running))).toBe(false);
  });
});
