import { describe, expect, it } from 'vitest';
import { IMAGE_MAX_BYTES, freeSpot, imageName, prepareImage, sniffImage } from './imageInsert';

const bytes = (...v: number[]) => Uint8Array.from(v);
const text = (s: string) => new TextEncoder().encode(s);
const PNG = bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13);
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>';
// The test's stand-in for the application's cleaning: drops handlers, marks that it ran.
const clean = (svg: string) => svg.replace(/\son\w+="[^"]*"/g, '').replace('<svg', '<svg data-cleaned="1"');

describe('image kind from the bytes', () => {
  it.each([
    ['png', PNG, 'png'],
    ['jpeg', bytes(0xff, 0xd8, 0xff, 0xe0, 0, 0x10), 'jpeg'],
    ['gif89a', text('GIF89a....'), 'gif'],
    ['gif87a', text('GIF87a....'), 'gif'],
    ['webp', text('RIFF\u0000\u0000\u0000\u0000WEBPVP8 '), 'webp'],
    ['svg', text(SVG), 'svg'],
    ['svg after prolog, comment and doctype', text(`\uFEFF<?xml version="1.0"?>\n<!-- drawn by hand -->\n<!DOCTYPE svg>\n${SVG}`), 'svg'],
    ['riff that is not webp', text('RIFF\u0000\u0000\u0000\u0000WAVEfmt '), null],
    ['html', text('<html><svg></svg></html>'), null],
    ['plain text', text('hello'), null],
    ['broken utf-8', bytes(0x3c, 0x73, 0x76, 0x67, 0x20, 0xff, 0xfe), null],
    ['gif header cut short', text('GIF8'), null],
  ])('%s', (_, b, kind) => {
    expect(sniffImage(b)).toBe(kind);
  });
});

describe('preparing a picture', () => {
  it('refuses empty, oversized and non-image files, whatever their name says', () => {
    expect(prepareImage(new Uint8Array(0), 'a.png', clean)).toEqual({ ok: false, problem: 'empty' });
    const big = new Uint8Array(IMAGE_MAX_BYTES + 1);
    big.set(PNG);
    expect(prepareImage(big, 'big.png', clean)).toEqual({ ok: false, problem: 'tooLarge' });
    const edge = new Uint8Array(IMAGE_MAX_BYTES);
    edge.set(PNG);
    expect(prepareImage(edge, 'edge.png', clean).ok).toBe(true);
    expect(prepareImage(text('MZ\u0090\u0000 not a picture'), 'photo.png', clean)).toEqual({ ok: false, problem: 'notImage' });
  });

  it('stores raster pictures as data URLs of the kind their bytes show', () => {
    const r = prepareImage(PNG, 'C:\\pics\\pump.jpg', clean);
    expect(r).toEqual({ ok: true, kind: 'png', symbol: { name: 'pump', svg: false, src: `data:image/png;base64,${btoa(String.fromCharCode(...PNG))}` } });
  });

  it('stores SVG cleaned and URL-encoded; an SVG the cleaning empties is refused', () => {
    const r = prepareImage(text(SVG.replace('<rect', '<rect onclick="alert(1)"')), '밸브 그림.svg', clean);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.symbol.name).toBe('밸브 그림');
    expect(r.symbol.svg).toBe(true);
    expect(r.symbol.src.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    const body = decodeURIComponent(r.symbol.src.slice(r.symbol.src.indexOf(',') + 1));
    expect(body).toContain('data-cleaned="1"');
    expect(body).not.toContain('onclick');
    expect(prepareImage(text(SVG), 'x.svg', () => '')).toEqual({ ok: false, problem: 'emptySvg' });
  });

  it.each([
    ['a.png', 'a'],
    ['/home/u/my.pump.svg', 'my.pump'],
    ['noext', 'noext'],
    ['.svg', '.svg'],
  ])('name of %s is %s', (file, name) => {
    expect(imageName(file)).toBe(name);
  });
});

describe('where an inserted picture goes', () => {
  const mid = { x: 960, y: 540 };
  it.each([
    ['an empty page: the middle', [], mid],
    ['something elsewhere: still the middle', [{ x: 0, y: 0 }], mid],
    ['a picture in the middle: one step on', [{ x: 910, y: 490 }], { x: 980, y: 560 }],
    ['two there already: two steps on', [{ x: 930, y: 510 }, { x: 910, y: 490 }], { x: 1000, y: 580 }],
  ])('%s', (_, existing, at) => {
    expect(freeSpot(mid, 100, existing)).toEqual(at);
  });
});
