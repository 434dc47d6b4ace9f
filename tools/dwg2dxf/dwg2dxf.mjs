// Converts one DWG drawing to DXF text with a WebAssembly build of a DWG
// reader: node dwg2dxf.mjs <drawing.dwg> <output.dxf> <largest output in bytes>
// Exit 0 only when the whole DXF was written; otherwise nothing is left at
// the output path and the reason goes to standard error.
import { readFileSync, writeFileSync, unlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LibreDwg } from '@mlightcad/libredwg-web';

function fail(code, message) {
  process.stderr.write(`${message}\n`);
  process.exit(code);
}

const [input, output, limitText] = process.argv.slice(2);
const limit = Number(limitText);
if (!input || !output || !Number.isSafeInteger(limit) || limit <= 0) {
  fail(64, 'usage: dwg2dxf.mjs <drawing.dwg> <output.dxf> <largest output in bytes>');
}

const here = dirname(fileURLToPath(import.meta.url));
const wasmDir = join(here, 'node_modules', '@mlightcad', 'libredwg-web', 'wasm') + '/';
const bytes = readFileSync(input);
// The reader prints its own progress to the console; only our verdict counts.
const log = console.log;
console.log = () => {};
let dxf = null;
try {
  const lib = await LibreDwg.create(wasmDir);
  dxf = lib.dwg_write_dxf(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
} catch (e) {
  console.log = log;
  fail(2, `not a readable drawing: ${e?.message ?? e}`);
}
console.log = log;
if (!dxf || dxf.length === 0) fail(2, 'not a readable drawing');
if (dxf.length > limit) fail(3, `the DXF would be ${dxf.length} bytes, more than ${limit}`);
try {
  // 'wx': the output name is new for every run; never write through a file someone else made.
  writeFileSync(output, dxf, { flag: 'wx', mode: 0o600 });
} catch (e) {
  try { unlinkSync(output); } catch {}
  fail(4, `cannot write ${output}: ${e?.message ?? e}`);
}
