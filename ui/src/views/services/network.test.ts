import { describe, expect, it } from 'vitest';
import { buildTree, lastAnswer, readSuccess, statusOf, type StatRow } from './network';

const NOW = 1_766_000_000_000;
const configs = {
  tcpConfig: [
    { ip: '10.0.0.5', port: '5020', slaveId: '3', name: '냉동기' },
    { ip: '10.0.0.6' },
  ],
  rtuConfig: [{ port: 'com3', baudRate: '19200', slaveId: '2' }, { port: '/dev/ttyS1' }],
  bacnetIpConfig: [
    { ip: '10.0.1.1', port: '47808', deviceId: '1001', name: 'DDC-1', isEndpoint: true },
    { ip: '10.0.1.2', deviceId: '1002', macAddress: '0A' },
  ],
};
const shape = (rows: ReturnType<typeof buildTree>) => rows.map((l) => [l.key, l.name, l.station, l.stationNo, l.desc, l.devices.map((d) => [d.key, d.name, d.desc])]);

describe('network status tree', () => {
  it('builds the links and devices of each protocol from the settings', () => {
    expect(shape(buildTree('tcp', configs, []))).toEqual([
      ['10.0.0.5:5020', '냉동기', '10.0.0.5', '5020', 'TCP 5020', [['10.0.0.5:5020/3', 'Unit 3', '국번']]],
      ['10.0.0.6:502', 'Modbus TCP 2', '10.0.0.6', '502', 'TCP 502', []],
    ]);
    expect(shape(buildTree('rtu', configs, []))).toEqual([
      ['COM3', 'Modbus RTU 1', '19200bps', 'COM3', '8-N-1', [['COM3/2', 'Slave 2', '국번']]],
      ['/DEV/TTYS1', 'Modbus RTU 2', '9600bps', '/DEV/TTYS1', '8-N-1', []],
    ]);
    // Only the entries marked as endpoints, when any is.
    expect(shape(buildTree('bacnet_ip', configs, []))).toEqual([['10.0.1.1:47808', 'BACnet 10.0.1.1', '10.0.1.1', '47808', 'BACnet/IP', [['10.0.1.1:47808/1001', 'DDC-1', '-']]]]);
  });

  const stats: StatRow[] = [
    { key: '10.0.0.5:5020', role: 'link', tx: 10, rxErrors: 3, status: 'good' },
    { key: '10.0.0.5:5020/3', parent: '10.0.0.5:5020', role: 'device', slaveId: 3, tx: 4, status: 'timeout' },
    { key: '10.0.0.9:502/7', parent: '10.0.0.9:502', role: 'device', slaveId: 7, tx: 1, status: 'stale' },
    { key: 'COM3', role: 'link', tx: 5, status: 'good' },
    { key: 'COM3/2', parent: 'COM3', role: 'device', slaveId: 2, status: 'good' },
  ];

  it('lays the counters over the settings, and places unknown devices under a new link', () => {
    const rows = buildTree('tcp', configs, stats);
    expect(rows[0].stats?.tx).toBe(10);
    expect(rows[0].devices[0].stats?.status).toBe('timeout');
    const extra = rows.find((r) => r.key === '10.0.0.9:502')!;
    expect([extra.station, extra.stationNo, extra.devices.map((d) => d.name)]).toEqual(['10.0.0.9', '502', ['Unit 7']]);
    // Serial keys stay out of the network protocols.
    expect(rows.some((r) => r.key === 'COM3')).toBe(false);
  });

  it('with "rtu" chosen, a row keyed by address and port is not shown', () => {
    const rows = buildTree('rtu', { rtuConfig: [] }, stats);
    expect(rows.map((r) => [r.key, r.devices.map((d) => d.name)])).toEqual([['COM3', ['Slave 2']]]);
  });

  it('shows one disabled row when there is nothing', () => {
    const rows = buildTree('tcp', {}, []);
    expect(rows.map((r) => [r.name, r.enabled, statusOf(r)])).toEqual([['(통신 비활성화)', false, 'disabled']]);
  });

  it.each([
    [10, 3, 70],
    [0, 0, 0],
    [3, 1, 67],
    [5, 5, 0],
  ])('%i reads with %i errors succeed at %i per cent', (reads, errors, want) => expect(readSuccess(reads, errors)).toBe(want));

  it.each([
    [undefined, null],
    [0, null],
    [NOW - 1999, ['now', 0]],
    [NOW - 2000, ['s', 2]],
    [NOW - 59_999, ['s', 59]],
    [NOW - 60_000, ['m', 1]],
    [NOW - 3_600_000, ['h', 1]],
  ])('last answer at %j', (at, want) => expect(lastAnswer(at, NOW)).toEqual(want));
});
