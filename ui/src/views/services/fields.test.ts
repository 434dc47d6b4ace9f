import { describe, expect, it } from 'vitest';
import { webPortProblem } from './fields';

describe('web server port', () => {
  // The server reads the port as a 16-bit number: what it would refuse never leaves the page.
  it.each([
    ['80', null],
    ['1', null],
    ['65535', null],
    [' 8080 ', null],
    ['', { kind: 'required' }],
    ['0', { kind: 'range', min: 1, max: 65535 }],
    ['65536', { kind: 'range', min: 1, max: 65535 }],
    ['70000', { kind: 'range', min: 1, max: 65535 }],
    ['-1', { kind: 'whole' }],
    ['80.5', { kind: 'whole' }],
    ['1e3', { kind: 'whole' }],
    ['http', { kind: 'whole' }],
  ])('%j -> %j', (text, want) => expect(webPortProblem(text)).toEqual(want));
});
