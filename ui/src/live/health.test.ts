import { describe, expect, it } from 'vitest';
import { compatibility, compatibilityToast, isReady } from './health';

describe('backend compatibility', () => {
  it.each<[object | null, string]>([
    [null, 'unreachable'],
    [{ status: 'success', version: '1.2.339', api_schema: 1 }, 'old_api'],
    [{ status: 'success', version: '1.2.339' }, 'old_api'],
    [{ status: 'success', version: '1.2.300', api_schema: 2 }, 'version_mismatch'],
    [{ status: 'success', version: '1.2.339', api_schema: 2 }, 'ok'],
  ])('%j is %s', (h, c) => expect(compatibility(h as never, '1.2.339')).toBe(c));

  it('names the old server in the toast', () => {
    expect(compatibilityToast('old_api', { pid: 77 }, '1.2.339')?.message).toContain('구버전 ombrel-service(PID 77)가 5001 포트를 점유 중입니다.');
    expect(compatibilityToast('version_mismatch', { version: '1.2.256' }, '1.2.339')).toMatchObject({
      label: '백엔드 버전 불일치',
      message: expect.stringContaining('구버전 통신 서버(v1.2.256)가 응답하고 있습니다. 화면 v1.2.339'),
    });
    expect(compatibilityToast('ok', null, 'x')).toBeNull();
  });

  it('is ready only with a success status and schema 2 or more', () => {
    expect(isReady({ status: 'success', api_schema: 2 })).toBe(true);
    expect(isReady({ status: 'error', api_schema: 2 })).toBe(false);
    expect(isReady(null)).toBe(false);
  });
});
