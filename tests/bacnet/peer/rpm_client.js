// The reference client of the BACnet benchmark: the same ReadPropertyMultiple
// requests as the benchmark's own client, `outstanding` at a time, and one
// line "rate <requests per second> failed <count>" at the end.
//
//   node rpm_client.js --target 127.0.0.1:47900 --port 47901 --requests 2000 --outstanding 16 --objects 8
'use strict';
const { default: Bacnet } = require('@bacnet-js/client');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const total = Number(args.requests || 2000);
const outstanding = Number(args.outstanding || 1);
const objects = Number(args.objects || 8);
const client = new Bacnet({ port: Number(args.port), interface: '127.0.0.1', apduTimeout: 4000 });
const spec = Array.from({ length: objects }, (_, i) => ({
  objectId: { type: 2, instance: 100 + i },
  properties: [{ id: 85 }],
}));

client.on('listening', async () => {
  let next = 0, failed = 0;
  const start = process.hrtime.bigint();
  async function worker() {
    while (next < total) {
      next++;
      try {
        await client.readPropertyMultiple({ address: args.target }, spec);
      } catch (e) {
        failed++;
      }
    }
  }
  await Promise.all(Array.from({ length: outstanding }, worker));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`rate ${total / seconds} failed ${failed}`);
  client.close();
  process.exit(0);
});
