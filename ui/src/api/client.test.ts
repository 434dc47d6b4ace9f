import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiSession, onSessionLost, request, sessionLostBy, setApiToken, useApiUrl } from './client';

describe('session lost', () => {
  it.each<[number, string | null, string | null, boolean]>([
    [401, 'om_a', 'om_a', true],
    // A wrong password or a spent handover token: nothing of a session was sent.
    [401, null, null, false],
    // The reply to a request of an earlier session changes nothing now.
    [401, 'om_old', 'om_new', false],
    [401, 'om_a', null, false],
    [403, 'om_a', 'om_a', false],
    [200, 'om_a', 'om_a', false],
    [0, 'om_a', 'om_a', false],
  ])('HTTP %s, sent %s, current %s -> lost %s', (status, sent, current, lost) => expect(sessionLostBy(status, sent, current)).toBe(lost));

  describe('through the client', () => {
    const answers: number[] = [];
    beforeEach(() => {
      useApiUrl('http://127.0.0.1:9/api');
      vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: answers.shift() ?? 200 })));
    });
    afterEach(() => {
      vi.unstubAllGlobals();
      setApiToken(null);
      useApiUrl(null);
    });

    it('many refused requests at once give one verdict, and the token is dropped at once', async () => {
      const lost = vi.fn();
      const stop = onSessionLost(lost);
      setApiToken('om_a');
      answers.push(401, 401, 401);
      await Promise.all([request('GET', '/tags/cache'), request('GET', '/comm-status'), request('GET', '/tags?all=true')]);
      expect(lost).toHaveBeenCalledTimes(1);
      expect(apiSession.getState().token).toBeNull();
      // Signed out, further refusals are no news.
      answers.push(401);
      await request('GET', '/tags/cache');
      expect(lost).toHaveBeenCalledTimes(1);
      stop();
    });
  });
});
