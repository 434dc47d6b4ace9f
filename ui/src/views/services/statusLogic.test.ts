import { describe, expect, it } from 'vitest';
import { RESPONSE_WINDOW, activityLine, mobileStatus, pushResponse, uptimeParts } from './statusLogic';

describe('mobile server status figures', () => {
  it('fills what the answer leaves out', () => {
    expect(mobileStatus({ isRunning: true, port: 5002 })).toEqual({ isRunning: true, port: 5002, connectedClients: 0, uptime: 0, totalRequests: 0, localIp: '127.0.0.1' });
    expect(mobileStatus(null).port).toBe(8080);
  });

  it.each([
    [0, ['mst.s', [0]]],
    [59, ['mst.s', [59]]],
    [61, ['mst.ms2', [1, 1]]],
    [3599, ['mst.ms2', [59, 59]]],
    [3600, ['mst.hm', [1, 0]]],
    [7384, ['mst.hm', [2, 3]]],
  ])('uptime %i s', (s, want) => expect(uptimeParts(s)).toEqual(want));

  it('keeps the last 30 response times, a failure as -1', () => {
    let list: number[] = [];
    for (let i = 0; i < RESPONSE_WINDOW + 5; i++) list = pushResponse(list, i);
    list = pushResponse(list, null);
    expect(list).toHaveLength(RESPONSE_WINDOW);
    expect(list[0]).toBe(6);
    expect(list.at(-1)).toBe(-1);
  });

  it('names at most two tags, inventing a value only for a tag without one', () => {
    const line = activityLine('12:00:00', [{ alias: 'a', name: 'A', value: 5 }, { alias: 'b', name: 'B', value: null }, { alias: 'c', name: 'C', value: 'ON' }], () => 0.25);
    expect(line).toMatch(/^\[12:00:00\] \[SSE\] PUSH \{ "[abc]": [^,]+, "[abc]": [^,]+ \}$/);
    expect(activityLine('t', [{ alias: 'b', name: 'B', value: null }], () => 0.5)).toBe('[t] [SSE] PUSH { "b": 50.0 }');
    expect(activityLine('t', [], Math.random)).toBeNull();
  });
});
