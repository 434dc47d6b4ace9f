// The shipped page templates: the generator's output byte for byte, made of
// component types the editor knows, and readable by the template import.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node module without types
import { templateFiles } from '../../gen/templates.mjs';
import { DESCRIPTORS } from '../components/registry';
import { BUILT_IN, templateEntries } from './catalogue';
import { importTemplate } from './templates';

const PUBLIC = join(__dirname, '..', '..', 'public');
// The full-page dashboards are drawn over the page, not by a canvas descriptor.
const DASHBOARDS = new Set(BUILT_IN.filter((e) => e.group).map((e) => e.components[0].type));
const made = () => templateFiles() as Map<string, string>;
const ids = { now: () => 1, random36: (n: number) => '0'.repeat(n) };

describe('the shipped page templates', () => {
  it('are what the generator makes, 50 in five page-kind folders', () => {
    const files = made();
    expect(made()).toEqual(files);
    const onDisk = readdirSync(join(PUBLIC, 'templates'), { recursive: true, withFileTypes: true })
      .filter((d) => d.isFile())
      .map((d) => relative(PUBLIC, join(d.parentPath, d.name)))
      .sort();
    expect(onDisk).toEqual([...files.keys()].sort());
    for (const [path, text] of files) expect(readFileSync(join(PUBLIC, path), 'utf8'), path).toBe(text);
    const count = (folder: string) => [...files.keys()].filter((p) => p.startsWith(`templates/${folder}/`)).length;
    expect([count('main-page'), count('mechanic-page'), count('electric-page'), count('lighting-page'), count('energy-page')]).toEqual([9, 32, 6, 2, 1]);
  });

  it('hold only known component types with unique ids and read back through the import', () => {
    const docs = [...made()].map(([path, text]) => [path, JSON.parse(text)] as const);
    expect(docs.filter(([, d]) => !('type' in d))).toHaveLength(8);
    expect(docs.filter(([, d]) => 'canvasSettings' in d)).toHaveLength(25);
    expect(docs.every(([, d]) => d.version === '1.0')).toBe(true);
    for (const [path, d] of docs) {
      const comps = d.components as Array<{ id: string; type: string }>;
      expect(comps.length, path).toBeGreaterThan(0);
      expect(new Set(comps.map((c) => c.id)).size, path).toBe(comps.length);
      for (const c of comps) expect(DESCRIPTORS.has(c.type) || DASHBOARDS.has(c.type), `${path}: ${c.type}`).toBe(true);
      const r = importTemplate(made().get(path)!, path, ids);
      expect(r.ok && r.page.name, path).toBe(d.name);
    }
  });

  it('fill the catalogue by their folders', () => {
    const list = [...made()].map(([path, text]) => ({ ...JSON.parse(text), filename: path.split('/')[2], folderCategory: path.split('/')[1] }));
    const byCat: Record<string, number> = {};
    for (const e of templateEntries(list)) byCat[e.category] = (byCat[e.category] ?? 0) + 1;
    expect(byCat).toEqual({ 메인화면: 9, 기계설비: 32, 전력제어: 6, 조명제어: 2, 에너지관리: 1 });
  });
});
