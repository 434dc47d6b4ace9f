import { describe, expect, it } from 'vitest';
import type { TagMap } from '../../api/tags';
import { aliasCatalogue, aliasGroupOf, defaultAlias, groupRows, moveGroup, rowsOf, saveRequests, startableCount, GROUP_ORDER } from './exposure';
import { apiBase, apiHtml } from './apiDocument';
import { applySheet, sheetRows } from './exposureWorkbook';

const tags: TagMap = {
  AI: {
    TEMP: { id: 'TEMP', name: '공급  온도', type: 'AI', address: '40043', alias: null, mobile_expose: false, value: '42' },
    HUM: { id: 'HUM', name: '습도', type: 'AI', alias: 'hum_01', mobile_expose: 1 },
  },
  BI: { '': { key: 'PUMP', name: '', alias: '', mobileExpose: 'true' } },
  ZZ: { X9: { name: 'x', alias: 'x' } },
};

describe('exposure rows', () => {
  it('reads key, type and exposure the ways a record may carry them', () => {
    expect(rowsOf(tags).map((r) => [r.key, r.type, r.alias, r.mobileExpose])).toEqual([
      ['TEMP', 'AI', '', false],
      ['HUM', 'AI', 'hum_01', true],
      ['PUMP', 'BI', '', true],
      ['X9', 'ZZ', 'x', false],
    ]);
  });

  it('counts for a start only tags with an alias not switched off', () => {
    expect(startableCount(tags)).toBe(2);
    expect(startableCount({ AI: { a: { alias: 'a', mobileExpose: false } } })).toBe(0);
  });

  it('orders the known groups, then the others alphabetically, and swaps neighbours', () => {
    const rows = rowsOf({ ...tags, AV: { v: { alias: '' } }, AA: { q: {} } });
    expect(groupRows(rows, GROUP_ORDER).map((g) => g.type)).toEqual(['BI', 'AI', 'AV', 'AA', 'ZZ']);
    expect(moveGroup(GROUP_ORDER, 'AI', -1)).toEqual(['BI', 'AI', 'BO', 'AO', 'DV', 'AV']);
    expect(moveGroup(GROUP_ORDER, 'BI', -1)).toEqual([...GROUP_ORDER]);
  });

  it.each([
    [{ name: '공급 온도', key: 'T' }, '공급_온도'],
    [{ name: '  two   words\there ', key: 'T' }, 'two_words_here'],
    [{ name: '', key: ' K 1 ' }, 'K_1'],
  ])('default alias of %j is %s', (r, want) => expect(defaultAlias(r)).toBe(want));

  it('saves only changed rows, with default aliases and the loaded record under them', () => {
    const loaded = rowsOf(tags);
    const edited = loaded.map((r) => (r.key === 'TEMP' ? { ...r, mobileExpose: true } : r.key === 'HUM' ? { ...r, alias: 'hum_01' } : r));
    const { requests, rows } = saveRequests(loaded, edited);
    // PUMP was loaded exposed without an alias: it gets one, which is a change too.
    expect(requests.map((q) => q.key)).toEqual(['TEMP', 'PUMP']);
    expect(requests[0].body).toMatchObject({ key: 'TEMP', id: 'TEMP', name: '공급  온도', type: 'AI', alias: '공급_온도', mobileExpose: true, address: '40043', value: '42' });
    expect(rows.find((r) => r.key === 'PUMP')?.alias).toBe('PUMP');
    expect(saveRequests(rows, rows).requests).toEqual([]);
  });
});

describe('alias catalogue', () => {
  it('takes a list or {results}, drops entries without a key, and groups by kind', () => {
    const list = aliasCatalogue({ results: [{ tag_type: 'analog', alias_key: 'temp', description: '온도' }, { alias_key: '' }, 3, { tag_type: 'X', alias_key: 'k' }] });
    expect(list.map((e) => [e.alias_key, aliasGroupOf(e)])).toEqual([
      ['temp', 'ANALOG'],
      ['k', 'OTHER'],
    ]);
    expect(aliasCatalogue('nope')).toEqual([]);
  });
});

describe('exposure workbook', () => {
  it('round-trips the table through its sheet rows (an exposed row needs its alias to stay exposed)', () => {
    const rows = saveRequests([], rowsOf(tags)).rows;
    const header = ['태그 키 (Key)', '태그 이름 (Name)', '종류 (Type)', '물리 주소 (Address)', '표준 Alias', '모바일 송출 (O/X)'];
    const read = sheetRows(rows).map((cells) => Object.fromEntries(cells.map((c, i) => [header[i], c])));
    expect(applySheet(rows, read)).toEqual({ rows, count: rows.length });
  });

  it.each([
    ['o', 'temp', true, 'temp'],
    ['O', '', false, ''],
    ['X', 'temp', false, 'temp'],
    ['', ' t ', false, 't'],
  ])('mark %j with alias %j sends %s', (mark, alias, send, want) => {
    const r = applySheet(rowsOf(tags), [{ '태그 키 (Key)': 'TEMP', '표준 Alias': alias, '모바일 송출 (O/X)': mark }, { '태그 키 (Key)': 'NOPE' }]);
    expect(r.count).toBe(1);
    expect(r.rows.find((x) => x.key === 'TEMP')).toMatchObject({ alias: want, mobileExpose: send });
  });
});

describe('API document', () => {
  it('uses the tunnel address as base when set', () => {
    expect(apiBase(' https://a.example/ ', '10.0.0.2', 5002)).toBe('https://a.example');
    expect(apiBase('', '10.0.0.2', 5002)).toBe('http://10.0.0.2:5002');
  });

  it('escapes every text it writes into the page', () => {
    const html = apiHtml({ title: 'T', base: 'https://x/"><script>alert(1)</script>', baseLabel: 'B', auth: '<b>', describe: () => '&' });
    expect(html).not.toContain('<script>');
    expect(html).toContain('&lt;script&gt;');
    expect(html).toContain('&amp;');
  });
});
