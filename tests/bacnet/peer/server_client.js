// A BACnet client that looks for a device with Who-Is and reads Analog Value
// objects from it, one JSON line per outcome; the test of Ombrel's own
// BACnet/IP server checks these lines.
//
//   node server_client.js --broadcast 10.77.0.255 --device 777 --read 5,99
'use strict';
const { default: Bacnet } = require('@bacnet-js/client');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const wanted = Number(args.device);
const reads = String(args.read || '').split(',').filter(Boolean).map(Number);
const client = new Bacnet({ broadcastAddress: args.broadcast, apduTimeout: 2000 });
const say = (o) => console.log(JSON.stringify(o));

let found = false;
client.on('iAm', async (msg) => {
  const id = msg.payload && msg.payload.deviceId;
  if (id !== wanted || found) return;
  found = true;
  const address = msg.header.sender.address;
  say({ iam: id, address, maxApdu: msg.payload.maxApdu, segmentation: msg.payload.segmentation });
  for (const instance of reads) {
    try {
      const r = await client.readProperty({ address }, { type: 2, instance }, 85);
      say({ read: instance, value: r.values[0].value, tag: r.values[0].type });
    } catch (e) {
      say({ read: instance, error: String(e.message || e) });
    }
  }
  client.close();
  process.exit(0);
});
client.on('listening', () => client.whoIs());
setTimeout(() => { say({ timeout: true }); process.exit(1); }, 8000);
