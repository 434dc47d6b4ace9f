// Benchmark page: N tags change every period; each update goes through the
// live tag store and a view of 200 rows (the subject), alternating with the
// baseline (the same values copied into a plain object and written straight
// into 200 table cells). Results go to window.__benchResult.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { useTagStore } from '../src/live/tagStore';
import { applyCache } from '../src/live/tagValues';

const q = new URLSearchParams(location.search);
const TAGS = Number(q.get('tags') ?? 5000);
const ROWS = Number(q.get('rows') ?? 200);
const PERIOD = Number(q.get('period') ?? 500);
const SECONDS = Number(q.get('seconds') ?? 20);
const ids = Array.from({ length: TAGS }, (_, i) => `T${i}`);
const shown = ids.slice(0, ROWS);

function View() {
  const values = useTagStore((s) => s.values);
  return (
    <table>
      <tbody>
        {shown.map((id) => (
          <tr key={id}>
            <td>{id}</td>
            <td>{String(values[id] ?? '')}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Baseline() {
  useEffect(() => undefined, []);
  return (
    <table id="baseline">
      <tbody>
        {shown.map((id) => (
          <tr key={id}>
            <td>{id}</td>
            <td />
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function snapshot(step: number): Record<string, number> {
  const v: Record<string, number> = {};
  for (let i = 0; i < TAGS; i++) v[ids[i]] = (i * 7 + step) % 1000;
  return v;
}

const subjectRoot = document.createElement('div');
const baseRoot = document.createElement('div');
document.body.append(subjectRoot, baseRoot);
flushSync(() => createRoot(subjectRoot).render(<View />));
flushSync(() => createRoot(baseRoot).render(<Baseline />));
const cells = Array.from(document.querySelectorAll('#baseline td:nth-child(2)')) as HTMLElement[];
let plain: Record<string, number> = {};

const storeOnly: number[] = [];

function runSubject(values: Record<string, number>): number {
  // The store's own work (the merge it runs), timed apart from the render.
  const s0 = performance.now();
  applyCache(useTagStore.getState(), values, Date.now());
  storeOnly.push(performance.now() - s0);
  const t0 = performance.now();
  flushSync(() => useTagStore.getState().cached(values));
  return performance.now() - t0;
}

function runBaseline(values: Record<string, number>): number {
  const t0 = performance.now();
  plain = { ...plain, ...values };
  for (let i = 0; i < cells.length; i++) cells[i].textContent = String(plain[shown[i]]);
  return performance.now() - t0;
}

const pct = (a: number[], p: number) => {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function main() {
  const subject: number[] = [];
  const baseline: number[] = [];
  const ratios: number[] = [];
  const end = performance.now() + SECONDS * 1000;
  for (let step = 0; performance.now() < end; step++) {
    const values = snapshot(step);
    // Alternate which one goes first so neither always meets a warm cache.
    let s: number;
    let b: number;
    if (step % 2 === 0) {
      s = runSubject(values);
      b = runBaseline(values);
    } else {
      b = runBaseline(values);
      s = runSubject(values);
    }
    subject.push(s);
    baseline.push(b);
    ratios.push(s / Math.max(b, 0.001));
    await new Promise((r) => setTimeout(r, PERIOD));
  }
  const mem = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
  (window as unknown as { __benchResult: unknown }).__benchResult = {
    tags: TAGS,
    rows: ROWS,
    updates: subject.length,
    storeUpdateMs: { p50: pct(storeOnly, 50), p95: pct(storeOnly, 95) },
    storeAndViewMs: { p50: pct(subject, 50), p95: pct(subject, 95) },
    baselineMs: { p50: pct(baseline, 50), p95: pct(baseline, 95) },
    ratio: { min: Math.min(...ratios), median: pct(ratios, 50), max: Math.max(...ratios) },
    heapMB: mem ? mem.usedJSHeapSize / 1048576 : null,
  };
}
void main();
