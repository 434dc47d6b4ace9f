import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../pages/model';
import { changeImageFrame, indicatorOn, lampColours, lampModes } from './looks';
import { lookOf } from './registry';

const lamp = (style: Record<string, unknown>, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'l', type: 'Lamp', x: 0, y: 0, style, ...extra });

describe('lamps', () => {
  it('an LED lamp offers only "default" and "blink"', () => {
    expect(lampModes(lamp({ lampShape: 'led' }))).toEqual(['default', 'blink']);
    expect(lampModes(lamp({ lampShape: 'dome' }))).toEqual(['default', 'blink', 'fade', 'color']);
  });

  it.each([
    ['off: grey fill and outline', lamp({}), false, true, 0, { fill: '#64748b', stroke: '#475569' }],
    ['off LED: dark, no outline', lamp({ lampShape: 'led' }), false, true, 0, { fill: '#1e293b', stroke: undefined }],
    ['on: its colour', lamp({}, { color: '#ff0000' }), true, true, 0, { fill: '#ff0000', stroke: '#475569' }],
    ['coloured lamp type', lamp({}, { type: 'BlueLamp' }), true, true, 0, { fill: '#3b82f6', stroke: '#475569' }],
    ['blink: on in the first 500 ms of a second', lamp({ lampMode: 'blink' }), true, true, 1200, { fill: '#22c55e', stroke: '#475569' }],
    ['blink: off in the second half', lamp({ lampMode: 'blink' }), true, true, 1700, { fill: '#64748b', stroke: '#475569' }],
    ['blink only in monitoring', lamp({ lampMode: 'blink' }), true, false, 1700, { fill: '#22c55e', stroke: '#475569' }],
    ['an LED lamp set to fade shows steady', lamp({ lampShape: 'led', lampMode: 'fade' }), true, true, 0, { fill: '#22c55e', stroke: undefined }],
    ['colour cycle starts red', lamp({ lampMode: 'color' }), true, true, 0, { fill: '#ef4444', stroke: '#dc2626' }],
    ['colour cycle halfway from red to orange', lamp({ lampMode: 'color' }), true, true, 250, { fill: '#f45c2d', stroke: '#e33f19' }],
  ])('%s', (_what, c, on, monitoring, now, want) => {
    // A lamp type's ON colour is its descriptor's `on` look.
    expect(lampColours(c, on, monitoring, { now }, lookOf(c.type, true).on)).toEqual(want);
  });
});

describe('status indicator and frame image', () => {
  it.each([
    [true, 1, true],
    [true, 2, false], // sts 2 shows the OFF look
    [true, 0, false],
    [false, 0, true], // the editor shows the ON look
  ])('monitoring %s, sts %s: on %s', (monitoring, sts, want) => {
    expect(indicatorOn(monitoring, sts)).toBe(want);
  });

  const img = (extra: Partial<PageComponent>): PageComponent => ({ id: 'i', type: 'ChangeImage', x: 0, y: 0, frames: ['a', 'b', 'c'], frameInterval: 1000, ...extra });
  it.each([
    ['steps every interval', img({}), undefined, 2500, 'c'],
    ['one frame never animates', img({ frames: ['a'] }), undefined, 2500, 'a'],
    ['useStsTag without a binding plays always', img({ useStsTag: true }), undefined, 1500, 'b'],
    ['useStsTag with sts 1 plays', img({ useStsTag: true, tags: { sts: 's' } }), 1, 1500, 'b'],
    ['useStsTag with sts 0 shows the off image', img({ useStsTag: true, tags: { sts: 's' }, offImage: 'off' }), 0, 1500, 'off'],
    ['useStsTag with sts 0 and no off image shows the first frame', img({ useStsTag: true, tags: { sts: 's' } }), 0, 1500, 'a'],
    ['no frames', img({ frames: [] }), undefined, 0, null],
  ])('%s', (_what, c, sts, now, want) => {
    expect(changeImageFrame(c, true, sts, now)).toBe(want);
  });
});
