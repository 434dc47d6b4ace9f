import { describe, expect, it } from 'vitest';
import type { Page } from './model';
import { clearDeletedBindings, portMoveToast, rewriteTagIds } from './rewrite';

describe('binding rewrite on moved port tags', () => {
  const map = { tag_1: 'tag_COM1_1', tag_12: 'tag_COM1_12' };
  it.each([
    ['a whole id', 'tag_1', 'tag_COM1_1', 1],
    ['the longer id first', 'tag_12', 'tag_COM1_12', 1],
    ['inside an expression', 'tag_1 + tag_12*2', 'tag_COM1_1 + tag_COM1_12*2', 2],
    ['not inside another token', 'xtag_1 tag_1x tag_1_2', 'xtag_1 tag_1x tag_1_2', 0],
    ['prefixed with a colon', 'AI:tag_1', 'AI:tag_COM1_1', 1],
  ])('%s', (_what, text, want, n) => {
    expect(rewriteTagIds(text, map)).toEqual({ value: want, count: n });
  });

  it('walks pages, keys and arrays and keeps untouched parts', () => {
    const untouched = { id: 'c2', tags: { sts: 'other' } };
    const data = { pages: [{ components: [{ id: 'c1', tags: { sts: 'tag_1', val: 'tag_12' } }, untouched] }], values: { tag_1: 5 } };
    const r = rewriteTagIds(data, map);
    expect(r.count).toBe(3);
    expect(r.value.pages[0].components[0].tags).toEqual({ sts: 'tag_COM1_1', val: 'tag_COM1_12' });
    expect(r.value.pages[0].components[1]).toBe(untouched);
    expect(r.value.values).toEqual({ tag_COM1_1: 5 });
    expect(portMoveToast(r.count)).toBe('화면·경보·로직·이력·보고서의 태그 연결 3곳을 새 태그로 바꿨습니다.');
    expect(portMoveToast(0)).toBe('화면·경보·로직에서 바꿀 연결은 없었습니다.');
  });
});

describe('deleted tags', () => {
  it('empties bindings of deleted tags only; button values stay', () => {
    const pages: Page[] = [
      { id: 'p', name: 'P', components: [{ id: 'c', type: 'Button', x: 0, y: 0, tags: { action: 'T1', sts: 'T2', actionValue: 'T1' } }] },
      { id: 'q', name: 'Q', components: [] },
    ];
    const r = clearDeletedBindings(pages, new Set(['T1']));
    expect(r.count).toBe(1);
    expect(r.pages[0].components?.[0].tags).toEqual({ action: '', sts: 'T2', actionValue: 'T1' });
    expect(r.pages[1]).toBe(pages[1]);
  });
});
