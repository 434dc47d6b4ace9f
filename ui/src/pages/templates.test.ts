import { describe, expect, it } from 'vitest';
import type { IdSource } from './model';
import { exportTemplate, importTemplate, templateFileName } from './templates';

const ids: IdSource = { now: () => 1700000000000, random36: (n) => 'z'.repeat(n) };

describe('page templates', () => {
  it.each([
    ['object form named by the file content', JSON.stringify({ version: '1.0', name: '보일러실', components: [{ id: 'sub_pylon', type: 'Pump', x: 1, y: 2 }], canvasSettings: { basePrefix: 'A' } }), 'x.sgx', '보일러실'],
    ['bare array named by the file', JSON.stringify([{ id: 'a', type: 'Text', x: 0, y: 0 }]), 'C:\\t\\냉동기.sgx', '냉동기'],
  ])('%s', (_what, text, file, name) => {
    const r = importTemplate(text, file, ids);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.page.name).toBe(name);
    expect(r.page.id).toBe('page_1700000000000');
    expect(r.page.components?.[0].id).toMatch(/^(Pump|Text)_1700000000000_z{9}$/);
    // A template's canvas settings do not reach the page.
    expect('canvasSettings' in r.page).toBe(false);
  });

  it.each([
    ['not JSON', '{oops', '템플릿 파일 파싱 실패'],
    ['no component array', '{"name":"x"}', '유효하지 않은 템플릿 파일입니다.'],
  ])('%s fails', (_what, text, msg) => {
    const r = importTemplate(text, 'x.sgx', ids);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.title === msg || r.message === msg).toBe(true);
  });

  it('exports exactly the five keys, two-space indented, under a safe file name', () => {
    const text = exportTemplate({ id: 'p', name: 'A/B', components: [{ id: 'c', type: 'Text', x: 0, y: 0 }], canvasSettings: { width: 800 }, icon: 'Box' });
    expect(Object.keys(JSON.parse(text))).toEqual(['version', 'type', 'name', 'components', 'canvasSettings']);
    expect(text.split('\n')[1]).toBe('  "version": "1.0",');
    expect(templateFileName('a\\b/c:d*e?f"g<h>i|j')).toBe('a_b_c_d_e_f_g_h_i_j.sgx');
  });
});
