import { describe, expect, it } from 'vitest';
import { MAX_DROP_BYTES } from '../../pages/catalogue';
import type { IdSource } from '../../pages/model';
import { desktopFile, readPageFiles, type ChosenFile } from './pageImport';

// A clock that does not move: every file is read within one millisecond.
const ids: IdSource = { now: () => 1000, random36: (len: number) => 'r'.repeat(len) };

const file = (name: string, text: string, size = text.length): ChosenFile & { reads: number } => {
  const f = { name, size, reads: 0, text: async () => (f.reads++, text) };
  return f;
};

describe('page files', () => {
  it('adds a page per readable file and refuses the others by name, reading no refused file', async () => {
    const good = file('C:\\pages\\공조기.sgx', JSON.stringify({ version: '1.0', name: '공조기 1', canvasSettings: { basePrefix: 'AHU1' }, components: [{ id: 'a', type: 'Pump' }, { id: 'b', type: 'Fan' }] }));
    const bare = file('/home/u/bare.SGX', JSON.stringify([{ id: 'x', type: 'ValueBox' }]));
    const wrongType = file('evil.js', 'alert(1)');
    const tooBig = file('huge.sgx', '[]', MAX_DROP_BYTES + 1);
    const notJson = file('broken.sgx', '{"components": [');
    const noList = file('empty.sgx', '{"name":"x"}');
    const r = await readPageFiles([good, bare, wrongType, tooBig, notJson, noList], ids, ['page_1000']);
    expect(r.map((o) => [o.file, o.ok])).toEqual([
      ['공조기.sgx', true],
      ['bare.SGX', true],
      ['evil.js', false],
      ['huge.sgx', false],
      ['broken.sgx', false],
      ['empty.sgx', false],
    ]);
    expect([wrongType.reads, tooBig.reads]).toEqual([0, 0]);
    const [a, b] = r.map((o) => (o.ok ? o.page : null));
    // Its canvas settings stay behind; the ids are new and unique.
    expect(a).toEqual({ id: 'page_1001', name: '공조기 1', components: [{ id: 'Pump_1000_rrrrrrrrr', type: 'Pump' }, { id: 'Fan_1000_rrrrrrrrr', type: 'Fan' }] });
    expect([b?.id, b?.name]).toEqual(['page_1002', 'bare']);
    const messages = r.filter((o) => !o.ok).map((o) => (o.ok ? '' : o.message));
    expect(messages[0]).toBe('템플릿 파일(.sgx)만 가져올 수 있습니다: evil.js');
    expect(messages[1]).toBe('파일이 너무 큽니다: huge.sgx');
    expect(messages[2].startsWith('템플릿 파일 파싱 실패: ')).toBe(true);
    expect(messages[3]).toBe('템플릿 파일 파싱 실패: 유효하지 않은 템플릿 파일입니다.');
  });

  it('measures a desktop file by the bytes of its text', async () => {
    const f = desktopFile({ filePath: '/p/한글.sgx', content: '가나' });
    expect([f.name, f.size, await f.text()]).toEqual(['/p/한글.sgx', 6, '가나']);
    expect(desktopFile({}).size).toBe(0);
  });
});
