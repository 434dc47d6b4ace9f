import { describe, expect, it } from 'vitest';
import { describeOlderNames } from '../overview/testing/olderNames';
import { drawOf, drawnState } from '../pumps/drawingProbe';

describeOlderNames([
  ['Boiler3D', 'Boiler', ['sts', 'temp']],
  ['HeatExchanger', 'HeatExchangerLP', ['sts', 'val', 'alarm']],
  ['HeatExchanger3D', 'HeatExchangerLP', ['sts', 'val', 'alarm']],
]);

describe('an older heat exchanger', () => {
  it.each([
    [false, {}, 'stopped'],
    [true, {}, 'running'],
    [true, { alarm: 1 }, 'fault'],
  ] as const)('on %s with %j shows %s', (on, values, state) => {
    expect(drawnState(drawOf({ id: 'h', type: 'HeatExchanger', x: 0, y: 0 }, { on, values }))).toBe(state);
  });
});
