// The root files of the asset set: the generator's output byte for byte,
// the icon's sizes and containers, and the help page's sections.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node module without types
import { rootFiles } from '../../gen/rootFiles.mjs';

const PUBLIC = join(__dirname, '..', '..', 'public');
const pngSize = (b: Buffer) => [b.readUInt32BE(16), b.readUInt32BE(20), b[24], b[25]];

describe('the root files', () => {
  const files = rootFiles() as Map<string, Buffer>;

  it('are what the generator makes, byte for byte', () => {
    for (const [path, bytes] of files) expect(Buffer.compare(readFileSync(join(PUBLIC, path)), bytes), path).toBe(0);
    expect([...files.keys()]).toEqual(['icon.png', 'favicon.png', 'icon_source.png', 'icon.ico', 'icon.icns', 'manual.html', '.keep', 'oem/oem-icon.png', 'postgresql/bin/initdb.exe', 'postgresql/bin/pg_ctl.exe', 'postgresql/bin/psql.exe']);
  });

  it('hold the icon as 512 and 582 pixel RGBA PNG, six ICO images of 32, 16, 24, 48, 64 and 256 in order, and an ICNS', () => {
    expect(Buffer.compare(files.get('icon.png')!, files.get('favicon.png')!)).toBe(0);
    expect(pngSize(files.get('icon.png')!)).toEqual([512, 512, 8, 6]);
    expect(pngSize(files.get('icon_source.png')!)).toEqual([582, 582, 8, 6]);
    expect(pngSize(files.get('oem/oem-icon.png')!)).toEqual([512, 512, 8, 6]);
    const ico = files.get('icon.ico')!;
    expect([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)]).toEqual([0, 1, 6]);
    const sizes = [0, 1, 2, 3, 4, 5].map((i) => {
      const e = 6 + i * 16;
      const png = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
      expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
      expect(pngSize(png)[0]).toBe(ico[e] || 256);
      return pngSize(png)[0];
    });
    expect(sizes).toEqual([32, 16, 24, 48, 64, 256]);
    const icns = files.get('icon.icns')!;
    expect([icns.subarray(0, 4).toString('latin1'), icns.readUInt32BE(4)]).toEqual(['icns', icns.length]);
    for (const p of ['.keep', 'postgresql/bin/initdb.exe']) expect(files.get(p)!.length).toBe(0);
  });

  it('have a stand-alone Korean help page with its three sections and a close button', () => {
    const html = files.get('manual.html')!.toString('utf8');
    expect(html).toContain('<title>Ombrel 사용자 매뉴얼</title>');
    for (const h of ['1. 인터페이스 개요', '2. 마우스 및 키보드 조작', '3. 주요 기능']) expect(html).toContain(`<h2>${h}</h2>`);
    expect(html).toContain('class="close"');
    expect(html).not.toMatch(/<script|src="http|href="http/);
  });
});
