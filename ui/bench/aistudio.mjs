// AI studio analysis benchmark in Node: the studio's reading of a 5,000-row
// IO-list workbook and of a 20 MB control drawing (DXF text), against
// reading the same files with the bare means alone.
//
//   node bench/aistudio.mjs [--rounds=6] [--rows=5000] [--dxf-mb=20]
//
// Workbook: subject = parseWorkbook (exceljs load, cell texts, header and
// column finding, row parsing, dedupe); baseline = exceljs load and every
// cell's value read. Drawing: subject = readDrawingText (DXF reader, block
// explosion, table finder, schedule parsing); baseline = the bare pass every
// DXF reader makes: the text split into group-code/value pairs, entities
// counted. Every run is its own Node process, so its peak memory (maximum
// resident set) is its own; rounds alternate ABBA.
// Goals at the median: workbook time and peak memory at most 1.5 × exceljs
// alone; drawing time at most 6 × and peak memory at most 4 × the bare pass.
// Exit 1 when a goal is missed, 2 when the benchmark fails.
import { build } from 'esbuild';
import ExcelJS from 'exceljs';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const GOALS = { workbook: { time: 1.5, memory: 1.5 }, drawing: { time: 6, memory: 4 } };
const FLAGS = ['rounds', 'rows', 'dxf-mb'];
const flags = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=');
    if (!FLAGS.includes(k) || v === undefined || !Number.isFinite(Number(v))) {
      console.error(`bad option ${a}; options: ${FLAGS.map((f) => `--${f}=N`).join(' ')}`);
      process.exit(2);
    }
    return [k, Number(v)];
  }),
);
const rounds = Math.max(2, flags.rounds ?? 6);
const rows = Math.max(10, flags.rows ?? 5000);
const dxfBytes = Math.max(1, flags['dxf-mb'] ?? 20) * 1024 * 1024;

const here = new URL('.', import.meta.url).pathname;
// Inside the UI folder, so the runs resolve exceljs from its packages.
mkdirSync(join(here, '..', 'node_modules', '.cache'), { recursive: true });
const work = mkdtempSync(join(here, '..', 'node_modules', '.cache', 'bench-aistudio-'));
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return { min: s[0], median: s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2, max: s[s.length - 1] };
};

try {
  // The studio's modules bundled for Node, as the page runs them.
  const studio = join(work, 'studio.mjs');
  await build({
    stdin: {
      contents: "export { parseWorkbook } from './src/views/aistudio/workbook'; export { readDrawingText } from './src/views/aistudio/analysis'; export { dxfText, scheduleDrawing } from './src/views/aistudio/dxfFixture';",
      resolveDir: join(here, '..'),
      loader: 'ts',
    },
    bundle: true,
    platform: 'node',
    format: 'esm',
    outfile: studio,
    external: ['exceljs'],
    logLevel: 'warning',
  });
  const { dxfText, scheduleDrawing } = await import(studio);

  // The workbook: an IO list of `rows` points, with a formula column.
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('IO');
  ws.addRow(['No', 'Point Name', 'IO Type', 'Modbus Address', 'Slave ID', 'Range', 'Remark']);
  const types = ['AI', 'AO', 'DI', 'DO'];
  const base = { AI: 30001, AO: 40001, DI: 10001, DO: 1 };
  for (let i = 0; i < rows; i++) {
    const t = types[i % 4];
    ws.addRow([i + 1, `AHU-${(i % 40) + 1} 점 ${i}`, t, String(base[t] + Math.floor(i / 4)).padStart(5, '0'), (i % 8) + 1, '0~100 ℃', { formula: `A${i + 2}*2`, result: (i + 1) * 2 }]);
  }
  const xlsx = join(work, 'io.xlsx');
  await wb.xlsx.writeFile(xlsx);

  // The drawing: schedule tables among loose annotation texts, up to the size asked.
  const parts = [];
  let size = 0;
  for (let k = 0; size < dxfBytes; k++) {
    const at = { x: (k % 20) * 400, y: Math.floor(k / 20) * -400 };
    const units = Array.from({ length: 12 }, (_, r) => ({ name: `AHU-${k}-${r}`, ddc: `D-${k}`, counts: [1 + (r % 3), r % 2, 1, 2, 4 + (r % 3)] }));
    const table = scheduleDrawing(units, at);
    const noise = Array.from({ length: 120 }, (_, n) => ({ text: `\\A1;{\\fArial|b0;주석 ${k}-${n}}`, x: at.x + 200 + (n % 10) * 9, y: at.y - 250 - Math.floor(n / 10) * 7, kind: 'MTEXT' }));
    const text = dxfText({ texts: [...table.texts, ...noise], inserts: table.inserts, lines: [[at.x, at.y, at.x + 300, at.y]] }, k === 0 ? table.blocks : []);
    parts.push(k === 0 ? text : text.slice(text.indexOf('ENTITIES') + 'ENTITIES'.length + 2, text.lastIndexOf('0\r\nENDSEC')));
    size += parts[parts.length - 1].length;
  }
  // One file: the first part's header and blocks, every part's entities, one end.
  const first = parts[0];
  const head = first.slice(0, first.lastIndexOf('0\r\nENDSEC'));
  const dxf = join(work, 'plan.dxf');
  writeFileSync(dxf, `${head}${parts.slice(1).join('')}0\r\nENDSEC\r\n0\r\nEOF`);

  // One run in its own process: time of the work, its peak resident memory.
  const runner = join(work, 'run.mjs');
  writeFileSync(
    runner,
    `import { readFileSync } from 'node:fs';
import ExcelJS from 'exceljs';
const [what, side, file, studioPath] = process.argv.slice(2);
const studio = await import(studioPath);
const t0 = performance.now();
let n = 0;
if (what === 'workbook') {
  const bytes = readFileSync(file);
  if (side === 'subject') n = (await studio.parseWorkbook(bytes, file)).sheets[0].points.length;
  else {
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(bytes);
    wb.eachSheet((ws) => ws.eachRow((row) => row.eachCell((c) => { if (c.value !== null) n++; })));
  }
} else {
  const text = readFileSync(file, 'utf8');
  if (side === 'subject') n = studio.readDrawingText(text, file).tables.filter((t) => t.ok).length;
  else {
    const lines = text.split(/\\r?\\n/);
    for (let i = 0; i + 1 < lines.length; i += 2) if (Number(lines[i]) === 0) n++;
  }
}
const ms = performance.now() - t0;
process.stdout.write(JSON.stringify({ ms, rssMb: process.resourceUsage().maxRSS / 1024, n }));
`,
  );
  const once = (what, side) => JSON.parse(execFileSync(process.execPath, ['--max-old-space-size=4096', runner, what, side, what === 'workbook' ? xlsx : dxf, studio], { encoding: 'utf8' }));

  let failed = false;
  for (const what of ['workbook', 'drawing']) {
    const got = { subject: [], baseline: [] };
    once(what, 'subject');
    once(what, 'baseline');
    for (let r = 0; r < rounds; r++) {
      const order = r % 2 ? ['baseline', 'subject', 'subject', 'baseline'] : ['subject', 'baseline', 'baseline', 'subject'];
      for (const side of order.slice(0, 2)) got[side].push(once(what, side));
    }
    const time = stats(got.subject.map((s, i) => s.ms / got.baseline[i].ms));
    const memory = stats(got.subject.map((s, i) => s.rssMb / got.baseline[i].rssMb));
    const m = (xs, k) => stats(xs.map((x) => x[k])).median;
    const label = what === 'workbook' ? `${rows}-row workbook` : `${(dxfBytes / 1048576).toFixed(0)} MB DXF`;
    console.log(`${label}: subject ${m(got.subject, 'ms').toFixed(0)} ms, ${m(got.subject, 'rssMb').toFixed(0)} MB peak (${got.subject[0].n} ${what === 'workbook' ? 'points' : 'tables read'}); baseline ${m(got.baseline, 'ms').toFixed(0)} ms, ${m(got.baseline, 'rssMb').toFixed(0)} MB peak`);
    console.log(`  time ratio min ${time.min.toFixed(2)} median ${time.median.toFixed(2)} max ${time.max.toFixed(2)} (goal ≤ ${GOALS[what].time})`);
    console.log(`  peak memory ratio min ${memory.min.toFixed(2)} median ${memory.median.toFixed(2)} max ${memory.max.toFixed(2)} (goal ≤ ${GOALS[what].memory})`);
    if (time.median > GOALS[what].time || memory.median > GOALS[what].memory) {
      console.log('  MISSED');
      failed = true;
    }
  }
  rmSync(work, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
} catch (e) {
  console.error(e);
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}
