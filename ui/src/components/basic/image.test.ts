import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../pages/model';
import { descriptorOf } from '../registry';
import { safeImageSource } from '../sanitize';
import { gaugeAngle, imageMotion, imageSource } from './imageDrawing';
import { opensEnlarged } from './imageOverlay';

const img = (extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'i', type: 'Image', x: 0, y: 0, width: 100, height: 100, ...extra });
const svg = (body: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(body)}`;

describe('image types', () => {
  it.each([
    ['an SVG source', img({ src: svg('<svg/>') }), ['sts']],
    ['an SVG asset', img({ src: 'graphics/Chillers/absorption-chiller.svg' }), ['sts']],
    ['the pressure gauge', img({ src: 'graphics/Gauges/pressure-gauge.svg' }), ['val']],
    ['a raster picture', img({ src: 'data:image/png;base64,AA==' }), ['sts', 'val']],
    ['an older user graphic', img({ type: 'CustomImage', src: svg('<svg/>') }), ['sts']],
  ])('%s offers %j', (_n, c, roles) => {
    expect(descriptorOf(c.type).roles(c)).toEqual(roles);
  });

  it.each([
    ['spin on', 'spin', true, 1000 / 60, { rotation: 3, opacity: 1, fill: null, tint: false }],
    ['spin off', 'spin', false, 5000, { rotation: 0, opacity: 1, fill: null, tint: false }],
    ['blink, first half second', 'blink', true, 200, { rotation: 0, opacity: 0.8, fill: null, tint: false }],
    ['blink, second half second', 'blink', true, 700, { rotation: 0, opacity: 0.8 * 0.3, fill: null, tint: false }],
    ['fill at 40 %', 'fill', true, 0, { rotation: 0, opacity: 0.8 * 0.2, fill: 0.4, tint: false }],
    ['colour on', 'color', true, 0, { rotation: 0, opacity: 0.8, fill: null, tint: true }],
    ['colour off', 'color', false, 0, { rotation: 0, opacity: 0.8, fill: null, tint: false }],
  ] as const)('%s', (_n, kind, on, now, look) => {
    const m = imageMotion(kind, on, now, kind === 'spin' ? 1 : 0.8, 40);
    expect(m.rotation).toBeCloseTo(look.rotation);
    expect(m.opacity).toBeCloseTo(look.opacity);
    expect(m.fill).toBe(look.fill);
    expect(m.tint).toBe(look.tint);
  });

  it.each([
    [-1, -135],
    [0, -135],
    [3, 0],
    [6, 135],
    [9, 135],
  ])('the gauge needle at %f bar points %f°', (bar, deg) => {
    expect(gaugeAngle(bar)).toBe(deg);
  });

  it('steps through its frames in monitoring only', () => {
    const c = img({ src: 'a.png', animationType: 'frames', frames: ['f1', 'f2', 'f3'], frameInterval: 500 });
    expect(imageSource(c, false, 1200)).toBe('f1');
    expect(imageSource(c, true, 1200)).toBe('f3');
    expect(imageSource(img({ src: 's' }), true, 1200)).toBe('s');
  });

  it('opens enlarged when set to, and always as a minimap', () => {
    expect(opensEnlarged(img({ style: { enableZoomOnClick: true } }))).toBe(true);
    expect(opensEnlarged(img())).toBe(false);
    expect(opensEnlarged(img({ type: 'BuildingMinimap' }))).toBe(true);
    expect(opensEnlarged(img({ type: 'Chiller', style: { enableZoomOnClick: true } }))).toBe(false);
  });
});

describe('image sources', () => {
  // Cleaning SVG needs a DOM: the browser test draws a hostile SVG.
  it.each([
    ['an outside address', 'https://example.com/a.svg'],
    ['a script URL', 'javascript:alert(1)'],
    ['an HTML data URL', 'data:text/html,<script>1</script>'],
    ['a path out of the assets', 'graphics/../../etc/passwd.svg'],
  ])('refuses %s', (_n, src) => {
    expect(safeImageSource(src)).toBeNull();
  });

  it.each([
    ['./graphics/heating_coil_on.webp', './graphics/webp/heating_coil_on.webp'],
    ['graphics/booster_pump_3d.webp', 'graphics/webp/booster_pump_3d.webp'],
    ['./graphics/webp/chiller_run.webp', './graphics/webp/chiller_run.webp'],
    ['graphics/Chillers/absorption-chiller.svg', 'graphics/Chillers/absorption-chiller.svg'],
  ])('loads the asset %s from %s', (src, loaded) => {
    expect(safeImageSource(src)).toBe(loaded);
  });
});
