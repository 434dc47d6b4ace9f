import { describe, expect, it } from 'vitest';
import { CENTRAL_BASE, chooseSiteKey, endpointProblem, normaliseEndpoint, snapIntervalS, telemetryPeriodMs } from './edgeSettings';

describe('edge settings', () => {
  it.each([
    ['', `${CENTRAL_BASE}/edge/telemetry`],
    ['   ', `${CENTRAL_BASE}/edge/telemetry`],
    ['https://other.example/edge/telemetry', 'https://other.example/edge/telemetry'],
    ['https://old.example/relay-push/send', `${CENTRAL_BASE}/edge/telemetry`],
    [`${CENTRAL_BASE}/v1/send`, `${CENTRAL_BASE}/edge/telemetry`],
    ['https://mine.example/hook', 'https://mine.example/hook'],
  ])('normalises %j to %s', (stored, want) => expect(normaliseEndpoint('telemetry', stored)).toBe(want));

  // The relay's own verdicts: https, the central host and port, an edge route.
  it.each([
    [`${CENTRAL_BASE}/edge/telemetry`, null],
    [`${CENTRAL_BASE}/edge/custom`, null],
    [`${CENTRAL_BASE}/x/edge/alarms`, null],
    [`http://${new URL(CENTRAL_BASE).host}/edge/telemetry`, 'scheme'],
    ['not a url', 'scheme'],
    ['https://evil.example/edge/telemetry', 'host'],
    [`https://${new URL(CENTRAL_BASE).host}:8443/edge/telemetry`, 'host'],
    [`https://user@${new URL(CENTRAL_BASE).host}/edge/telemetry`, 'host'],
    [`${CENTRAL_BASE}/api/other`, 'path'],
  ])('endpoint %s -> %s', (url, want) => expect(endpointProblem(url)).toBe(want));

  it.each([
    [null, 30],
    ['', 30],
    ['0', 30],
    ['-5', 30],
    ['abc', 30],
    ['5000', 5],
    ['10000', 5], // a tie takes the shorter
    ['20000', 15],
    ['22500', 15],
    ['23000', 30],
    ['45000', 30],
    ['600000', 60],
  ])('interval %j snaps to %i s', (stored, want) => expect(snapIntervalS(stored)).toBe(want));

  it.each([
    [null, 30000],
    ['99', 30000],
    ['100', 100],
    ['15000', 15000],
  ])('sender period of %j is %i ms', (stored, want) => expect(telemetryPeriodMs(stored)).toBe(want));

  it.each([
    ['vt_a', 'vt_b', 'vt_a'],
    ['plain', 'vt_b', 'vt_b'],
    ['plain', null, 'plain'],
    ['기본값_연동용_키', 'other', 'other'],
    ['기본값_연동용_키', null, null],
    [null, null, null],
  ])('site key of %j and %j is %j', (a, b, want) => expect(chooseSiteKey(a, b)).toBe(want));
});
