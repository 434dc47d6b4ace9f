import { describe, expect, it } from 'vitest';
import { parseScene } from './scene';

const FORM = (item: string) => `장면 형식 오류: "${item}" (예: 1-12:255, 13:128)`;
const RANGE = (item: string) => `채널 범위는 1~512입니다: "${item}"`;
const LEVEL = (item: string) => `값은 0~255입니다: "${item}"`;

describe('lighting scene', () => {
  it.each([
    ['1-12:255, 13:128', [...Array(12).fill(255), 128]],
    ['13:128;1-12:255', [...Array(12).fill(255), 128]],
    ['5:10', [0, 0, 0, 0, 10]],
    ['1 : 5', [5]],
    ['007=5', [0, 0, 0, 0, 0, 0, 5]],
    ['1-3:9\n2 - 2 = 1\r\n', [9, 1, 9]],
    ['  ,3:0,, ', [0, 0, 0]],
    ['512:1', [...Array(511).fill(0), 1]],
  ])('%j gives its channel list', (scene, levels) => {
    expect(parseScene(scene)).toEqual({ ok: true, levels });
  });

  it.each([
    ['0:5', RANGE('0:5')],
    ['1:1, 510-513:1', RANGE('510-513:1')],
    ['20-10:1', RANGE('20-10:1')],
    ['1:256', LEVEL('1:256')],
    ['0:256', RANGE('0:256')],
    ['1-2-3:5', FORM('1-2-3:5')],
    ['a:1', FORM('a:1')],
    ['1:5, 2 5', FORM('2 5')],
    ['1:', FORM('1:')],
    ['-1:5', FORM('-1:5')],
    ['', '장면이 비어 있습니다.'],
    [' ,;\n ', '장면이 비어 있습니다.'],
  ])('%j is refused with its text', (scene, error) => {
    expect(parseScene(scene)).toEqual({ ok: false, error });
  });
});
