import { describe, expect, it } from 'vitest';
import { clampPosition } from './AssistantButton';
import { conversation, failureText, replyText, serviceBase, systemMessage, usageToday, type Message } from './assistantLogic';

describe('service address', () => {
  it.each<[unknown, string | null]>([
    ['https://ai.example.com/', 'https://ai.example.com'],
    ['https://ai.example.com/v1//', 'https://ai.example.com/v1'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080'],
    ['http://localhost:9/x', 'http://localhost:9/x'],
    ['http://ai.example.com', null],
    ['https://user:pw@ai.example.com', null],
    ['javascript:alert(1)', null],
    ['not a url', null],
    ['', null],
    [undefined, null],
    [42, null],
  ])('%s → %s', (v, want) => expect(serviceBase({ aiServiceUrl: v })).toBe(want));
  it('never reads the address the page keeps in its own storage', () => expect(serviceBase({ scada_ai_proxy_base_url: 'https://evil.example' })).toBeNull());
});

describe('daily usage', () => {
  const day = Date.UTC(2026, 0, 2, 23, 59);
  it.each([
    ['no record', null, 0],
    ['same UTC day', { date: '2026-01-02', count: 4 }, 4],
    ['an earlier day', { date: '2026-01-01', count: 9 }, 0],
  ])('%s', (_, stored, count) => expect(usageToday(stored, day)).toEqual({ date: '2026-01-02', count }));
});

describe('what the service is told', () => {
  const tags = Array.from({ length: 80 }, (_, i) => ({ id: `T${i}`, name: `태그${i}`, key: `k${i}`, value: 'rec' }));
  it('summarises the first 50 tags, the alarms and the reference documents', () => {
    const text = systemMessage({
      project: '한빛타워', tags, values: { T0: 21.5, k1: 'on' }, alarms: [{ severity: 'HIGH', tagName: '급기온도', message: '상한 초과', time: 0 }],
      documents: [{ title: '매뉴얼', content: '필터 교체' }, { title: '이력', content: '지난달 고장' }],
    });
    expect(text.startsWith('현재 Ombrel 시스템 상태 요약:\n현장명(프로젝트명): 한빛타워\n[태그(센서) 데이터]\n태그0(T0): 21.5, 태그1(T1): on, 태그2(T2): rec')).toBe(true);
    expect(text).toContain('태그49(T49)');
    expect(text).not.toContain('태그50(T50)');
    expect(text).toMatch(/\[현재 발생 중인 알람\]\n\[HIGH\] 급기온도: 상한 초과 \(발생: .+\)\n\n사용자의 질문에/);
    expect(text.endsWith('[참고 자료 (과거 지식/매뉴얼)]\n- 매뉴얼: 필터 교체\n\n- 이력: 지난달 고장')).toBe(true);
  });
  it('says when there are no tags and no alarms', () => {
    expect(systemMessage({ tags: [], values: {}, alarms: [] })).toBe(
      '현재 Ombrel 시스템 상태 요약:\n[태그(센서) 데이터]\n설정된 태그가 없습니다.\n\n[현재 발생 중인 알람]\n현재 발생한 알람이 없습니다.\n\n사용자의 질문에 위 정보를 바탕으로 정확하고 전문적인 산업용 SCADA 관리자 입장에서 답변해 주세요.',
    );
  });
  it('sends the system message, the last five user and assistant messages and the question', () => {
    const history: Message[] = Array.from({ length: 12 }, (_, i) => ({ id: String(i), role: i === 10 ? 'system' : i % 2 ? 'assistant' : 'user', content: `m${i}` }));
    expect(conversation(history, 'SYS', 'Q').map((m) => m.content)).toEqual(['SYS', 'm6', 'm7', 'm8', 'm9', 'm11', 'Q']);
  });
});

describe('replies', () => {
  it.each<[unknown, string | null]>([
    [{ choices: [{ message: { content: 'A' } }], reply: 'B' }, 'A'],
    [{ reply: 'B', response: 'C' }, 'B'],
    [{ response: 'C' }, 'C'],
    [{ choices: [] }, null],
    [null, null],
  ])('%j → %s', (body, want) => expect(replyText(body)).toBe(want));
  it.each<[number, unknown, string]>([
    [500, { error: '모델 점검 중' }, '모델 점검 중'],
    [429, null, '하루 질문 한도를 초과했습니다.'],
    [502, null, '자체 API 서버 호출 실패. 서버가 실행 중인지 확인하세요.'],
  ])('HTTP %s', (status, body, want) => expect(failureText(status, body)).toBe(want));
});

describe('button position', () => {
  it.each([
    [{ x: 500, y: 0 }, { x: 100, y: 0 }],
    [{ x: -2000, y: 0 }, { x: -1500, y: 0 }],
    [{ x: 0, y: 900 }, { x: 0, y: 460 }],
    [{ x: 0, y: -900 }, { x: 0, y: -460 }],
  ])('%j → %j in a 1600×1000 window', (p, want) => expect(clampPosition(p, 1600, 1000)).toEqual(want));
});
