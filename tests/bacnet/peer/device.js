// A BACnet/IP device for the tests and the benchmark: answers Who-Is with an
// I-Am broadcast, ReadProperty, ReadPropertyMultiple and WriteProperty on a
// small set of objects, and prints one line per write ("WRITE type:instance
// property value priority") so a test can see what arrived. SubscribeCOV is
// kept per subscriber address, process and object until its lifetime ends;
// each is printed ("SUBSCRIBE type:instance lifetime remaining" with the
// seconds the subscriber's previous subscription still had, 0 when it had
// none or it had lapsed), and each subscriber is sent an unconfirmed
// notification of the Present_Value at once and after every write.
//
//   node device.js --device 1201 --broadcast 10.77.0.255 [--port 47808] [--interface 127.0.0.1] [--points 64]
// (a device bound to one address hears no broadcasts: the benchmark binds
// loopback, the namespace tests bind every address)
'use strict';
const { default: Bacnet, ApplicationTag, ErrorClass, ErrorCode } = require('@bacnet-js/client');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const deviceId = Number(args.device || 1201);
const port = Number(args.port || 47808);

const REAL = ApplicationTag.REAL, ENUM = ApplicationTag.ENUMERATED, UNSIGNED = ApplicationTag.UNSIGNED_INTEGER;
const TEXT = ApplicationTag.CHARACTER_STRING;
const OID = ApplicationTag.OBJECTIDENTIFIER, ALL = 0xFFFFFFFF;
// "type:instance" -> { present value tag, value, name }
const objects = new Map([
  ['0:3', { tag: REAL, value: 18.25, name: 'Supply Temp' }],
  ['2:1', { tag: REAL, value: 21.5, name: 'Room Setpoint' }],
  ['2:7', { tag: REAL, value: 0, name: 'Valve' }],
  ['4:1', { tag: ENUM, value: 0, name: 'Fan' }],
  ['19:1', { tag: UNSIGNED, value: 2, name: 'Mode' }],
]);
// Analog Values 100 and up: 64, or --points of them (the polling benchmark).
for (let i = 0; i < Number(args.points || 64); i++) objects.set(`2:${100 + i}`, { tag: REAL, value: i, name: `Point ${i}` });

// The Device object's Object_List: itself, then every object above; index 0
// is its size. A whole-list read can be refused (--no-bulk-list 1), as large
// devices do, so that readers fall back to element reads; one element can be
// made unreadable (--broken-index N).
const listed = [{ type: 8, instance: deviceId }, ...[...objects.keys()].map((k) => {
  const [type, instance] = k.split(':').map(Number);
  return { type, instance };
})];
objects.set(`8:${deviceId}`, { device: true, name: `Device ${deviceId}` });

function propertyValue(obj, id, index) {
  if (obj.device && id === 76) {
    if (index === 0) return [{ type: UNSIGNED, value: listed.length }];
    if (index === undefined || index === ALL) return args['no-bulk-list'] ? null : listed.map((v) => ({ type: OID, value: v }));
    if (index === Number(args['broken-index'])) return null;
    return index <= listed.length ? [{ type: OID, value: listed[index - 1] }] : null;
  }
  if (obj.device) return id === 77 ? [{ type: TEXT, value: obj.name }] : null;
  if (id === 85) return [{ type: obj.tag, value: obj.value }];
  if (id === 77) return [{ type: TEXT, value: obj.name }];
  return null;
}

const client = new Bacnet({ port, interface: args.interface, broadcastAddress: args.broadcast || '255.255.255.255', apduTimeout: 2000 });

client.on('whoIs', (msg) => {
  const { lowLimit, highLimit } = msg.payload || {};
  if (lowLimit !== undefined && highLimit !== undefined && (deviceId < lowLimit || deviceId > highLimit)) return;
  client.iAmResponse(undefined, deviceId, 3 /* no segmentation */, 260);
});

client.on('readProperty', (msg) => {
  const { objectId, property } = msg.payload;
  const obj = objects.get(`${objectId.type}:${objectId.instance}`);
  const value = obj && propertyValue(obj, property.id, property.index);
  if (!value) {
    client.errorResponse(msg.header.sender, msg.service, msg.invokeId, ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);
    return;
  }
  client.readPropertyResponse(msg.header.sender, msg.invokeId, objectId, property, value);
});

client.on('readPropertyMultiple', (msg) => {
  const values = msg.payload.properties.map(({ objectId, properties }) => {
    const obj = objects.get(`${objectId.type}:${objectId.instance}`);
    return {
      objectId,
      values: properties
        .map((p) => ({ property: { id: p.id, index: p.index }, value: obj && propertyValue(obj, p.id, p.index) }))
        .filter((v) => v.value),
    };
  });
  client.readPropertyMultipleResponse(msg.header.sender, msg.invokeId, values);
});

client.on('writeProperty', (msg) => {
  const { objectId, value } = msg.payload;
  const obj = objects.get(`${objectId.type}:${objectId.instance}`);
  if (!obj || value.property.id !== 85 || !value.value.length) {
    client.errorResponse(msg.header.sender, msg.service, msg.invokeId, ErrorClass.PROPERTY, ErrorCode.WRITE_ACCESS_DENIED);
    return;
  }
  obj.value = value.value[0].value;
  console.log(`WRITE ${objectId.type}:${objectId.instance} ${value.property.id} ${obj.value} ${value.priority}`);
  client.simpleAckResponse(msg.header.sender, msg.service, msg.invokeId);
  notifyAll(`${objectId.type}:${objectId.instance}`);
});

// "address|process|type:instance" -> { receiver, processId, objectId, expires (ms) }
const subscriptions = new Map();

function notify(key, sub) {
  const obj = objects.get(key);
  const remaining = Math.max(0, Math.round((sub.expires - Date.now()) / 1000));
  client.unconfirmedCOVNotification(sub.receiver, sub.processId, deviceId, sub.objectId, remaining,
    [{ property: { id: 85 }, value: [{ type: obj.tag, value: obj.value }] }]);
}

function notifyAll(key) {
  for (const [id, sub] of subscriptions) {
    if (sub.expires <= Date.now()) subscriptions.delete(id);
    else if (id.endsWith(`|${key}`)) notify(key, sub);
  }
}

client.on('subscribeCov', (msg) => {
  const { subscriberProcessId, monitoredObjectId: objectId, cancellationRequest, lifetime } = msg.payload;
  const key = `${objectId.type}:${objectId.instance}`;
  if (!objects.has(key) || objects.get(key).device) {
    client.errorResponse(msg.header.sender, msg.service, msg.invokeId, ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);
    return;
  }
  const id = `${msg.header.sender.address}|${subscriberProcessId}|${key}`;
  const previous = subscriptions.get(id);
  const remaining = previous ? Math.max(0, (previous.expires - Date.now()) / 1000) : 0;
  if (cancellationRequest) subscriptions.delete(id);
  else subscriptions.set(id, {
    receiver: msg.header.sender, processId: subscriberProcessId, objectId,
    expires: lifetime ? Date.now() + lifetime * 1000 : Infinity,
  });
  console.log(`SUBSCRIBE ${key} ${cancellationRequest ? 'cancel' : lifetime} ${remaining.toFixed(2)}`);
  client.simpleAckResponse(msg.header.sender, msg.service, msg.invokeId);
  if (!cancellationRequest) notify(key, subscriptions.get(id));
});

client.on('listening', () => console.log('READY'));
client.on('error', (e) => console.error('ERROR', e && e.message));
process.on('SIGTERM', () => { client.close(); process.exit(0); });
