// The reference client of the polling benchmark: the reads of one poll cycle
// made with the npm package's client. Every device (--targets) holds Analog
// Values 100 and up (--points of them); each is read as ReadPropertyMultiple
// requests of --batch objects (Present_Value), --window requests outstanding
// per device, all devices at once. Prints one line at the end:
// "rate <requests per second> failed <requests> values <present values read>".
// An engine polls again and again: the timed cycle follows one untimed cycle
// that warms the client up.
// The package matches answers by invoke id alone and may hand an id still in
// use to a new request, whose answer then never settles: a request not
// settled a second after the time limit counts as failed, so the run ends.
//
//   node poll_client.js --targets 127.0.0.1:47900,127.0.0.1:47901 --points 200 --batch 8 --window 4 --port 47999
'use strict';
const { default: Bacnet } = require('@bacnet-js/client');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const targets = String(args.targets).split(',');
const points = Number(args.points || 200);
const batch = Number(args.batch || 8);
const window = Number(args.window || 1);
const client = new Bacnet({ port: Number(args.port), interface: '127.0.0.1', apduTimeout: 4000 });

const requests = [];
for (let first = 0; first < points; first += batch)
  requests.push(Array.from({ length: Math.min(batch, points - first) }, (_, i) => ({
    objectId: { type: 2, instance: 100 + first + i },
    properties: [{ id: 85 }],
  })));

let failed = 0, values = 0;

async function worker(target, queue) {
  while (queue.length) {
    const objects = queue.shift();
    try {
      let timer;
      const answer = await Promise.race([
        client.readPropertyMultiple({ address: target }, objects),
        new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('never settled')), 5000); }),
      ]).finally(() => clearTimeout(timer));
      for (const object of answer.values)
        for (const v of object.values) if (v.id === 85 && v.value.length) values++;
    } catch (e) {
      failed++;
    }
  }
}

function cycle() {
  return Promise.all(targets.flatMap((target) => {
    const queue = [...requests];
    return Array.from({ length: window }, () => worker(target, queue));
  }));
}

client.on('listening', async () => {
  await cycle();
  failed = 0;
  values = 0;
  const start = process.hrtime.bigint();
  await cycle();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`rate ${(targets.length * requests.length) / seconds} failed ${failed} values ${values}`);
  client.close();
  process.exit(0);
});
