import { describe, expect, it } from 'vitest';
import {
  BROWSER_HISTORY_FOLDER,
  defaultModel,
  historyFolder,
  missingFields,
  modelOf,
  moveLegacyPaths,
  newModel,
  renamed,
  storedModel,
  withTag,
  type CollectionModel,
} from './collectionLogic';

const WIN = 'C:\\Users\\kim\\Documents\\Ombrel\\history';
const complete = (over: Partial<CollectionModel> = {}): CollectionModel => ({ ...defaultModel(WIN), id: 'coll_1', tags: ['T1'], unit: '℃', ...over });

describe('collection model validation', () => {
  it.each<[string, Partial<CollectionModel>, string[]]>([
    ['a complete model', {}, []],
    ['no name, unit or tag', { name: ' ', unit: '', tags: [] }, ['name', 'unit', 'tags']],
    ['no save path', { savePath: '' }, ['savePath']],
    ['a typed interval of 60 s', { interval: '60' }, []],
    ['a typed interval of 0 s', { interval: '0' }, ['interval']],
    ['a typed interval that is not a number', { interval: '1분' }, ['interval']],
    ['an empty interval', { interval: '' }, ['interval']],
    ['an EVENT model without an interval', { method: 'EVENT', interval: '' }, []],
    ['a size limit under 100 MB', { retentionMB: 99 }, ['retentionMB']],
    ['a size limit of 100 MB', { retentionMB: 100 }, []],
    ['no retention days', { retentionDays: 0 }, ['retentionDays']],
  ])('%s', (_, over, missing) => {
    expect(missingFields(complete(over))).toEqual(missing);
  });

  it('stores an EVENT model without an interval and trims a typed one', () => {
    expect('interval' in storedModel(complete({ method: 'EVENT' }))).toBe(false);
    expect(storedModel(complete({ interval: ' 60 ' })).interval).toBe('60');
  });
});

describe('names and save paths', () => {
  it('puts the history folder in the product folder, in the browser the fixed text', () => {
    expect(historyFolder('C:\\Users\\kim\\Documents\\Ombrel')).toBe(WIN);
    expect(historyFolder('/home/kim/Documents/Ombrel')).toBe('/home/kim/Documents/Ombrel/history');
    expect(historyFolder(null)).toBe(BROWSER_HISTORY_FOLDER);
  });

  it('a new model is numbered after the list and saved under its name', () => {
    const m = newModel([complete(), complete()], WIN, 1700000000000);
    expect([m.id, m.name, m.savePath, m.interval, m.saveMethod, m.retentionDays, m.retentionMB]).toEqual([
      'coll_1700000000000',
      '새 수집 모델 3',
      `${WIN}\\새 수집 모델 3`,
      '15분',
      '오래된 파일 삭제',
      30,
      1000,
    ]);
  });

  it('renaming moves the save path under the history folder even after a folder was chosen', () => {
    const chosen = complete({ savePath: 'D:\\backup\\somewhere' });
    expect(renamed(chosen, '냉수 온도', WIN).savePath).toBe(`${WIN}\\냉수 온도`);
  });

  it.each([
    ['기본 수집 모델', '공급 온도', `${WIN}\\공급 온도`],
    ['새 수집 모델 2', '공급 온도', `${WIN}\\공급 온도`],
    ['보일러', '보일러', `${WIN}\\기본 수집 모델`],
  ])('a model named %s choosing a tag is named %s', (name, want, path) => {
    const m = withTag(complete({ name, tags: ['OLD', 'X'] }), 'T9', '공급 온도', WIN);
    expect([m.tags, m.name, m.savePath]).toEqual([['T9'], want, path]);
  });

  it('moves save paths under the old log folders into the history folder, any case', () => {
    const ms = [
      complete({ savePath: 'C:\\Users\\kim\\AppData\\Roaming\\Ombrel\\logs\\보일러' }),
      complete({ savePath: 'c:\\users\\kim\\documents\\OMBREL\\LOGS' }),
      complete({ savePath: 'D:\\data\\보일러' }),
    ];
    const r = moveLegacyPaths(ms, WIN);
    expect(r.changed).toBe(true);
    expect(r.models.map((m) => m.savePath)).toEqual([`${WIN}\\보일러`, WIN, 'D:\\data\\보일러']);
    expect(moveLegacyPaths([ms[2]], WIN).changed).toBe(false);
  });

  it('reads stored models with the defaults for what they lack', () => {
    const m = modelOf({ id: 'coll_5', name: 'x', tags: ['A', 3], retentionMB: '500', valueScale: 2 }, WIN);
    expect([m.method, m.interval, m.tags, m.retentionMB, m.retentionDays, m.valueScale]).toEqual(['INTERVAL', '15분', ['A'], 500, 30, 2]);
  });
});
