import { describe, expect, it } from 'vitest';
import {
  checkState,
  firstPortRefusal,
  newTcp,
  newRtu,
  nextRtuPort,
  refusalField,
  registerFound,
  saveBody,
  stateFromConfigs,
  bridgeValueText,
  bridgePointKey,
  testOutcome,
  mqttClientId,
  remember,
  pageOfPath,
  withEndpointUrl,
  forget,
  type CommState,
  type Rec,
} from './commLogic';

const state = (over: Partial<CommState> = {}): CommState => ({ ...stateFromConfigs({}), ...over });

// The server's own refusal cases (its settings test), body and message: the
// page must give the same verdict, word for word, and name the same field.
const SERVER_REFUSALS: Array<[string, string]> = [
  ['{"tcpConfig":[{"ip":"a"},{"ip":"b","timeout":"fast"}]}', 'tcpConfig[1].timeout cannot be read: "fast"'],
  ['{"tcpConfig":[{"ip":"a","retryCount":-1}]}', 'tcpConfig[0].retryCount cannot be read: "-1"'],
  ['{"tcpConfig":[{"ip":"a","timeout":1.5}]}', 'tcpConfig[0].timeout cannot be read: "1.5"'],
  ['{"tcpConfig":{"ip":"a","timeout":true}}', 'tcpConfig.timeout must be a number or a text'],
  ['{"rtuConfig":[{"port":"COM3","parity":"mark"}]}', 'rtuConfig[0].parity cannot be read: "mark"'],
  ['{"rtuConfig":[{"port":"COM3","dataBits":9}]}', 'rtuConfig[0].dataBits cannot be read: "9"'],
  ['{"tcpConfig":[{"ip":"a","port":70000}]}', 'tcpConfig[0].port must be 1 to 65535: "70000"'],
  ['{"tcpConfig":[{"ip":"a","port":"0"}]}', 'tcpConfig[0].port must be 1 to 65535: "0"'],
  ['{"tcpConfig":[{"ip":"a","slaveId":300}]}', 'tcpConfig[0].slaveId must be 0 to 255: "300"'],
  ['{"tcpConfig":[{"ip":"a","timeout":1e30}]}', 'tcpConfig[0].timeout must be 1 to 600000: "1000000000000000000000000000000"'],
  ['{"tcpConfig":[{"ip":"a","interval":"99999999999"}]}', 'tcpConfig[0].interval must be 0 to 3600000: "99999999999"'],
  ['{"rtuConfig":[{"port":"COM3","baudRate":0}]}', 'rtuConfig[0].baudRate must be 1 to 4000000: "0"'],
  ['{"rtuConfig":[{"port":"COM3","slaveId":300}]}', 'rtuConfig[0].slaveId must be 1 to 247: "300"'],
  ['{"rtuConfig":[{"port":"COM3","retryCount":1000}]}', 'rtuConfig[0].retryCount must be 0 to 100: "1000"'],
  ['{"rtuConfig":[{"port":"COM3","frameDelay":"+60001"}]}', 'rtuConfig[0].frameDelay must be 0 to 60000: "+60001"'],
];

// What the server stores: the ends of each range and left-empty fields.
const SERVER_ACCEPTS = [
  '{"tcpConfig":[{"ip":"10.0.0.5","port":502,"timeout":1500,"retryCount":3,"frameDelay":""}]}',
  '{"tcpConfig":[{"ip":"b","port":65535,"slaveId":0,"timeout":1,"interval":3600000}]}',
  '{"rtuConfig":[{"port":"COM3","slaveId":247,"baudRate":"4000000","retryCount":0,"frameDelay":60000}]}',
  '{"rtuConfig":[{"port":"COM3","parity":"EVEN","dataBits":" 7 ","stopBits":"2"}]}',
];

describe('port settings: the page refuses what the server refuses', () => {
  it.each(SERVER_REFUSALS)('%s', (body, message) => {
    const [key, value] = Object.entries(JSON.parse(body) as Rec)[0];
    const verdict = firstPortRefusal(key, value);
    expect(verdict && 'text' in verdict ? verdict.text : null).toBe(message);
    // The server's message, read back, names the field the page marks.
    const named = refusalField(message);
    expect(named?.verdict).toEqual(verdict);
    if (Array.isArray(value)) {
      const s = key === 'tcpConfig' ? state({ tcp: value as Rec[] }) : state({ rtu: value as Rec[] });
      expect(checkState(s).fields[named!.path]).toEqual(verdict);
      expect(pageOfPath(named!.path)).toBe(key === 'tcpConfig' ? 'tcp' : 'rtu');
    }
  });

  it.each(SERVER_ACCEPTS)('accepts %s', (body) => {
    const [key, value] = Object.entries(JSON.parse(body) as Rec)[0];
    expect(firstPortRefusal(key, value)).toBeNull();
  });

  it('the new links are themselves valid', () => {
    const s = state({ tcp: [newTcp([])], rtu: [newRtu([])] });
    expect(checkState(s)).toEqual({ fields: {}, messages: [] });
  });
});

describe('page checks of every link kind', () => {
  const tcp = (ip: string, interval = '2000'): Rec => ({ ...newTcp([]), ip, interval });
  const cases: Array<[string, Partial<CommState>, string[], string[]]> = [
    ['duplicate TCP addresses', { tcp: [tcp('10.0.0.1'), tcp('10.0.0.1')] }, ['tcpConfig[0].ip', 'tcpConfig[1].ip'], ['comm.err.dupIp']],
    ['first TCP interval under 100 ms', { tcp: [tcp('10.0.0.1', '99')] }, ['tcpConfig[0].interval'], ['comm.err.minInterval']],
    ['second TCP interval is not the first', { tcp: [tcp('10.0.0.1'), tcp('10.0.0.2', '50')] }, [], []],
    ['duplicate COM ports', { rtu: [{ ...newRtu([]), port: 'COM2' }, { ...newRtu([]), port: 'com2' }] }, ['rtuConfig[0].port', 'rtuConfig[1].port'], ['comm.err.dupCom']],
    [
      'BACnet start points need an address and a port, and differ',
      { bacnet: [{ ip: '', port: '47808' }, { ip: '10.1.1.1', port: '' }, { ip: '10.1.1.1', port: '47808' }, { ip: '', port: '', deviceId: '5' }] },
      ['bacnetIpConfig[0].ip', 'bacnetIpConfig[1].port', 'bacnetIpConfig[2].ip'],
      [],
    ],
    ['HTTP token with only its scheme', { rest: [{ endpointUrl: 'http://x', token: 'Bearer ' }] }, ['restapiConfig[0].token'], ['comm.err.token']],
    ['HTTP token kept by the server', { rest: [{ endpointUrl: 'http://x', token: 'Bearer ', tokenSet: true }] }, [], []],
    ['gateway port 0', { gateway: { enabled: true, port: '0' } }, ['modbusSlaveConfig.port'], []],
    ['bridge port beyond 65535', { bridge: { enabled: true, port: 70000, pollMs: 5000, mappings: [] } }, ['bacnetModbusBridge.port'], []],
    [
      'bridge row with fc 5 and priority 17',
      { bridge: { enabled: true, port: 5020, pollMs: 5000, mappings: [{ instance: 1, fc: 5, address: 40001, priority: 17 }] } },
      ['bacnetModbusBridge.mappings[0].fc', 'bacnetModbusBridge.mappings[0].priority'],
      [],
    ],
    ['BACnet server device id beyond 4194302', { bacnetServer: { deviceId: '4194303', port: 47808, networkId: 1 } }, ['bacnetServerConfig.deviceId'], []],
    ['MQTT port, QoS and keep-alive', { mqtt: { port: '65536', qos: '3', keepAlive: '-1' } }, ['mqttConfig.port', 'mqttConfig.qos', 'mqttConfig.keepAlive'], []],
  ];
  it('a stored token stays with its address: another address asks for it again', () => {
    const kept: Rec = { endpointUrl: 'http://x', token: 'Bearer ', tokenSet: true, tokenId: 0 };
    expect(withEndpointUrl(kept, 'http://x')).toBe(kept);
    const moved = withEndpointUrl(kept, 'http://y');
    expect(moved).toEqual({ endpointUrl: 'http://y', token: 'Bearer ', tokenSet: false });
    expect(Object.keys(checkState(state({ rest: [moved] })).fields)).toEqual(['restapiConfig[0].token']);
  });

  it.each(cases)('%s', (_, over, paths, messages) => {
    const c = checkState(state(over));
    expect(Object.keys(c.fields).sort()).toEqual([...paths].sort());
    expect(c.messages).toEqual(messages);
  });
});

describe('new links', () => {
  it('TCP addresses: .200, then .101, .102', () => {
    const list: Rec[] = [];
    for (let i = 0; i < 3; i++) list.push(newTcp(list));
    expect(list.map((l) => l.ip)).toEqual(['192.168.1.200', '192.168.1.101', '192.168.1.102']);
  });
  it('RTU port: the first free of COM1..COM8, else COM<n+1>', () => {
    expect(nextRtuPort(['COM1', 'COM2', 'COM4'].map((port) => ({ port })))).toBe('COM3');
    expect(nextRtuPort(Array.from({ length: 8 }, (_, i) => ({ port: `COM${i + 1}` })))).toBe('COM9');
  });
});

describe('saving', () => {
  it('posts every record, the enabled collection types only, numbers where the engines read numbers', () => {
    const s = state({
      uiCommType: 'tcp',
      enabled: ['tcp', 'rtu'],
      mqtt: { ...stateFromConfigs({}).mqtt, port: '1884', qos: '2', passwordSet: true },
      gateway: { enabled: true, port: '1502', autoMapping: true, mappings: [] },
    });
    const body = saveBody(s, null);
    expect(Object.keys(body).sort()).toEqual(
      ['ui_commType', 'commType', 'tcpConfig', 'rtuConfig', 'bacnetIpConfig', 'bacnetMstpConfig', 'restapiConfig', 'lonworksConfig', 'mqttConfig', 'bacnetServerConfig', 'opcUaServerConfig', 'modbusSlaveConfig'].sort(),
    );
    expect(body.commType).toEqual(['tcp', 'rtu']);
    expect(body.mqttConfig).toMatchObject({ port: 1884, qos: 2 });
    // No password member: the server keeps the stored one.
    expect(body.mqttConfig).not.toHaveProperty('password');
    expect(body.mqttConfig).not.toHaveProperty('passwordSet');
    expect(saveBody(s, 'new-pw').mqttConfig).toMatchObject({ password: 'new-pw' });
    expect(body.modbusSlaveConfig).toMatchObject({ port: 1502 });
    expect(saveBody(state({ uiCommType: 'rtu' }), null).commType).toBe('rtu');
    expect(saveBody(state({ uiCommType: 'tcp', enabled: ['restapi'] }), null).commType).toBe('restapi');
  });
  it('reads the stored records, the MQTT password never', () => {
    const s = stateFromConfigs({ commType: 'tcp,bacnet_ip,bogus', mqttConfig: { broker_url: 'mqtt://h', password: 'pw', passwordSet: true }, tcpConfig: { ip: '1.2.3.4' } });
    expect(s.enabled).toEqual(['tcp', 'bacnet_ip']);
    expect(s.mqtt).toMatchObject({ brokerUrl: 'mqtt://h', passwordSet: true });
    expect(s.mqtt).not.toHaveProperty('password');
    expect(s.tcp).toEqual([{ ip: '1.2.3.4' }]);
    expect(s.bridge).toBeNull();
  });
});

describe('tests, Who-Is, bridge values', () => {
  it.each([
    ['tcp', { status: 'success' }, 'comm.test.ok'],
    ['restapi', { success: true }, 'comm.test.pingOk'],
    ['tcp', { status: 'error', message: 'Modbus Connection Failed: Timeout or Refused' }, 'comm.test.timeout'],
    ['tcp', { status: 'error', message: 'no route' }, 'comm.test.failed'],
  ] as const)('%s %j -> %s', (type, reply, key) => {
    expect(testOutcome(type, reply).key).toBe(key);
  });

  it('registers the found devices not yet there, splitting "<net>:<mac>"', () => {
    const entries: Rec[] = [{ ip: '10.0.0.9', port: '47809', localIp: '' }, { ip: '10.0.0.9', port: '47809', deviceId: '100' }];
    const r = registerFound(entries, [{ deviceId: 'device,100' }, { deviceId: 'device,200', macAddress: '5:0A' }, { instance: 300, networkNumber: 2 }]);
    expect(r.added).toBe(2);
    expect(r.skipped).toBe(1);
    expect(r.entries.slice(2)).toEqual([
      { ip: '10.0.0.9', port: '47809', deviceId: '200', networkNumber: '5', macAddress: '0A', isEndpoint: true },
      { ip: '10.0.0.9', port: '47809', deviceId: '300', networkNumber: '2', macAddress: '', isEndpoint: true },
    ]);
    expect(registerFound([], [{ deviceId: 7 }]).entries[0]).toMatchObject({ ip: '192.168.1.88', port: '47808' });
  });

  it.each([
    [{ objectType: 'AI', fc: 3 }, undefined, null, false],
    [{ objectType: 'AI', fc: 3 }, { value: 21.456, quality: 'good' }, '21.46', false],
    [{ objectType: 'AV', fc: 3 }, { value: 1234.56, quality: 'stale' }, '1234.6', true],
    [{ objectType: 'BI', fc: 3 }, { value: 1, quality: 'good' }, '1', false],
    [{ objectType: 'AI', fc: 2 }, { value: 0, quality: 'good' }, '0', false],
    [{ objectType: 'AI', fc: 3 }, { value: null, quality: 'none' }, null, false],
  ])('%j %j -> %s', (row, v, text, stale) => {
    expect(bridgeValueText(row, v ? { deviceId: 1, objectType: 0, instance: 1, ...v } : undefined)).toEqual({ text, stale });
  });

  it('point keys number the object types', () => {
    expect(['AI', 'AO', 'AV', 'AD', 'BI', 'DI', 'BO', 'DO', 'BV', 'BD', 'XX'].map((t) => bridgePointKey({ deviceId: '7', objectType: t, instance: 3 }))).toEqual(
      ['7:0:3', '7:1:3', '7:2:3', '7:2:3', '7:3:3', '7:3:3', '7:4:3', '7:4:3', '7:5:3', '7:5:3', '7:0:3'],
    );
  });

  it('client ids and remembered values', () => {
    expect(mqttClientId(() => 0.999)).toBe('ombrel-client-ffffffff');
    expect(remember(['a', 'b'], [' b ', '', 'c'])).toEqual(['b', 'c', 'a']);
    expect(remember(Array.from({ length: 12 }, (_, i) => `v${i}`), ['x'])).toHaveLength(10);
    expect(forget(['a', 'b', 'c'], 'b')).toEqual(['a', 'c']);
  });
});
