import { describe, expect, it } from 'vitest';
import { lampWarnInput, moveDevice, newDevice, parseDocument, pollIntervalMs, pollSecInput, serializeDocument, type DeviceEntry } from './document';

const seq = () => {
  let i = 0;
  return () => ((i++ * 7) % 36) / 36;
};

describe('exhibit document', () => {
  it('starts from the defaults for no text and lays stored keys over them', () => {
    const empty = { version: 1, devices: [], pollSec: 30, lampWarnHours: 0 };
    expect(parseDocument(null)).toEqual({ ok: true, doc: empty });
    expect(parseDocument('')).toEqual({ ok: true, doc: empty });
    expect(parseDocument('{"pollSec":60,"devices":5,"site":"A"}')).toEqual({ ok: true, doc: { ...empty, pollSec: 60, site: 'A' } });
    expect(parseDocument('42')).toEqual({ ok: true, doc: empty });
    const bad = parseDocument('{');
    expect(bad.ok).toBe(false);
    if (!bad.ok) expect(bad.error.startsWith('장비 목록을 읽지 못했습니다: ')).toBe(true);
  });

  it('keeps unknown keys through a load and save, and gives ids where missing or repeated', () => {
    const stored = {
      version: 1,
      extra: { a: 1 },
      devices: [
        { id: 'aaaaaaaa', type: 'projector', name: 'P', host: '10.0.0.5', custom: [1, 2] },
        { type: 'pc', name: 'PC' },
        { id: 'aaaaaaaa', type: 'artnet', name: 'L' },
        'junk',
      ],
      pollSec: 30,
      lampWarnHours: 2000,
    };
    const r = parseDocument(JSON.stringify(stored), seq());
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    const ids = r.doc.devices.map((d) => d.id);
    expect(ids[0]).toBe('aaaaaaaa');
    expect(new Set(ids).size).toBe(3);
    ids.forEach((id) => expect(id).toMatch(/^[0-9a-z]{8}$/));
    const again = JSON.parse(serializeDocument(r.doc));
    expect(again.extra).toEqual({ a: 1 });
    expect(again.devices[0]).toEqual(stored.devices[0]);
    expect(serializeDocument(r.doc)).toContain('\n  "version": 1,');
  });

  it('names and fills new entries by kind', () => {
    const list: DeviceEntry[] = [];
    list.push(newDevice('projector', list));
    list.push(newDevice('projector', list));
    list.push(newDevice('pc', list));
    list.push(newDevice('artnet', list));
    expect(list.map((d) => [d.name, d.host, d.delaySec, d.enabled])).toEqual([
      ['프로젝터 1', '', '2', true],
      ['프로젝터 2', '', '2', true],
      ['미디어 PC 1', '', '30', true],
      ['조명 노드 1', '255.255.255.255', '2', true],
    ]);
    expect(list[0]).toMatchObject({ port: '', password: '' });
    expect(list[2]).toMatchObject({ mac: '', broadcast: '', port: '' });
    expect(list[3]).toMatchObject({ universe: '0', openScene: '1-12:255', closeScene: '1-12:0' });
    expect(moveDevice(list, list[0].id, -1).map((d) => d.name)).toEqual(list.map((d) => d.name));
    expect(moveDevice(list, list[2].id, -1).map((d) => d.name)[1]).toBe('미디어 PC 1');
    expect(moveDevice(list, list[3].id, 1).map((d) => d.name)[3]).toBe('조명 노드 1');
  });

  it.each([
    ['45', 45, 45_000],
    ['5', 5, 10_000],
    ['0', 30, 30_000],
    ['abc', 30, 30_000],
    ['', 30, 30_000],
  ])('poll interval %j', (typed, stored, ms) => {
    expect(pollSecInput(typed)).toBe(stored);
    expect(pollIntervalMs(stored)).toBe(ms);
  });

  it('lamp threshold takes the number typed or 0', () => {
    expect([lampWarnInput('1500'), lampWarnInput('x'), lampWarnInput('')]).toEqual([1500, 0, 0]);
  });
});
