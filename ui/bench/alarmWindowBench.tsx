// The alarm window's list under load: 2,000 active alarms, 20 of them
// changing on every update (acknowledged, or cleared and replaced by a new
// one). `?side=subject` draws them with the alarm list of the alarm views
// (counts, filter, search, sorting, only the rows in sight drawn);
// `?side=baseline` draws the same rows as a plain table in the order given.
// Both read one store; the runner times each update to the end of its frame.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { create } from 'zustand';
import { raisedEntry, type ActiveAlarm } from '../src/live/alarmLogic';
import { AlarmList } from '../src/views/alarms/AlarmList';
import type { AlarmRow } from '../src/views/alarms/alarmListLogic';
import '../src/shell/shell.css';

const SIDE = new URLSearchParams(location.search).get('side') === 'baseline' ? 'baseline' : 'subject';
const ACTIVE = 2000;
const CHANGES_PER_UPDATE = 20;
const T0 = Date.UTC(2026, 0, 1);

let serial = 0;
function alarm(i: number): AlarmRow {
  const n = serial++;
  const a: ActiveAlarm = { id: `alarm_${n}`, tag: `TAG_${i % 400}`, msg: `설비 ${i} 경보 ${n}`, _originalName: `경보 ${n}`, _severity: n % 3 === 0 ? '경고' : '위험' };
  return raisedEntry(a, T0 + n * 1000);
}

const useRows = create<{ rows: AlarmRow[] }>(() => ({ rows: Array.from({ length: ACTIVE }, (_, i) => alarm(i)) }));

/** Update `step`: every other change acknowledges an alarm, the rest clear one and raise a new one in its place. */
function change(step: number): void {
  const rows = [...useRows.getState().rows];
  for (let c = 0; c < CHANGES_PER_UPDATE; c++) {
    const i = (step * 97 + c * 101) % ACTIVE;
    rows[i] = c % 2 === 0 && !rows[i].acknowledged ? { ...rows[i], acknowledged: true } : alarm(i);
  }
  useRows.setState({ rows });
}

function Subject() {
  const rows = useRows((s) => s.rows);
  return <AlarmList rows={rows} empty="" onAck={() => undefined} />;
}

function Baseline() {
  const rows = useRows((s) => s.rows);
  return (
    <div style={{ height: '100%', overflow: 'auto' }}>
      <table style={{ width: '100%', borderCollapse: 'collapse', fontSize: 13 }}>
        <tbody>
          {rows.map((r) => (
            <tr key={r.id}>
              <td>{r.timestamp}</td>
              <td>{r.severity}</td>
              <td>{r.alarmName}</td>
              <td>{r.tagName}</td>
              <td>{r.message}</td>
              <td>{r.acknowledged ? '✓' : '미확인'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const box = document.getElementById('root')!;
box.style.cssText = 'width:1400px;height:900px;display:flex;flex-direction:column';
flushSync(() => createRoot(box).render(SIDE === 'subject' ? <Subject /> : <Baseline />));

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** One update through the store, resolved after the frame that shows it. */
async function update(step: number): Promise<{ drawn: boolean; rows: number }> {
  change(step);
  await frame();
  await sleep(0);
  const rows = box.querySelectorAll('[role=row], tr').length;
  return { drawn: rows > 0, rows };
}

(window as unknown as { __bench: unknown }).__bench = { side: SIDE, active: ACTIVE, changes: CHANGES_PER_UPDATE, update };
