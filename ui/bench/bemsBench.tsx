// Benchmark page: 200 power meters whose power and energy change on every
// update. `?side=subject` draws the building energy dashboard from their
// figures (cards, the monthly chart, usage by category); `?side=baseline`
// draws a plain table of the same 200 meters' numbers. Both sides get the
// same update and derive what they show from it in the page. The runner
// (bems.mjs) drives it through window.__bench.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { useState } from 'react';
import type { BemsData } from '../src/api/energy';
import { BemsBoard } from '../src/views/energy/BemsView';
import { DASH_CATEGORIES } from '../src/views/energy/energyLogic';

const q = new URLSearchParams(location.search);
const SIDE = q.get('side') === 'baseline' ? 'baseline' : 'subject';
const METERS = 200;

interface Meter {
  key: string;
  category: (typeof DASH_CATEGORIES)[number];
  kw: number;
  kwh: number;
}

function metersAt(step: number): Meter[] {
  return Array.from({ length: METERS }, (_, i) => ({
    key: `pm_COM${1 + (i % 4)}_${1 + Math.floor(i / 4)}`,
    category: DASH_CATEGORIES[i % DASH_CATEGORIES.length],
    kw: 20 + ((i * 37 + step * 11) % 500) / 10,
    kwh: 1000 + i * 10 + step * (0.5 + (i % 7) / 10),
  }));
}

/** The dashboard's answer for these meters, as the server would give it. */
function dashboardOf(meters: Meter[]): BemsData {
  const categoryKwh: Record<string, number> = {};
  let month = 0;
  let now = 0;
  for (const m of meters) {
    const used = m.kwh - 1000;
    categoryKwh[m.category] = (categoryKwh[m.category] ?? 0) + used;
    month += used;
    now += m.kw;
  }
  const current = new Date().getMonth();
  return {
    meterCount: meters.length,
    uncountedTags: 0,
    monthKwh: month,
    todayKwh: month / 10,
    targetKwh: 500000,
    targetCost: 60000000,
    unitPrice: 120,
    cost: month * 120,
    tariffApplied: false,
    currentKw: now,
    co2Ton: (month / 1000) * 0.4663,
    toe: (month / 1000) * 0.23,
    co2TonPerMwh: 0.4663,
    toePerMwh: 0.23,
    categoryKwh,
    monthly: { hasData: true, currentYear: Array.from({ length: 12 }, (_, i) => (i === current ? month : 300000 + i * 1000)), prevYear: Array.from({ length: 12 }, (_, i) => 280000 + i * 900) },
  };
}

let push: (m: Meter[]) => void = () => undefined;

function Subject() {
  const [data, setData] = useState<BemsData>(() => dashboardOf(metersAt(0)));
  push = (m) => setData(dashboardOf(m));
  return <BemsBoard data={data} failed={false} onSettings={() => undefined} />;
}

function Baseline() {
  const [meters, setMeters] = useState<Meter[]>(() => metersAt(0));
  push = setMeters;
  return (
    <table>
      <tbody>
        {meters.map((m) => (
          <tr key={m.key}>
            <td>{m.key}</td>
            <td>{m.category}</td>
            <td>{m.kw.toLocaleString('ko-KR', { maximumFractionDigits: 1 })}</td>
            <td>{m.kwh.toLocaleString('ko-KR', { maximumFractionDigits: 1 })}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const box = document.getElementById('root')!;
box.style.cssText = 'width:1600px;height:1000px';
document.documentElement.setAttribute('data-theme', 'dark');
flushSync(() => createRoot(box).render(SIDE === 'subject' ? <Subject /> : <Baseline />));

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** One update of all meters, resolved after the frame that shows it. */
async function update(step: number): Promise<{ drawn: boolean }> {
  flushSync(() => push(metersAt(step)));
  await frame();
  await sleep(0);
  return { drawn: true };
}

(window as unknown as { __bench: unknown }).__bench = {
  side: SIDE,
  meters: METERS,
  update,
  cells: () => document.querySelectorAll('td, .energy-figure, canvas').length,
};
