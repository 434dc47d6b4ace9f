// Benchmark page: 50,000 tags, a tenth of their values changing on each
// update. `?side=subject` draws the whole tag management dialog, which reads
// the tags from the runner's server as it reads them from the real one;
// `?side=baseline` draws the same rows as a plain
// TanStack Virtual list of text cells. Both read their values from the live
// tag store, updated the same way. The runner (tagList.mjs) drives it
// through window.__bench.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { TagManageDialog } from '../src/views/tags/manage/TagManageDialog';
import { allRows, shownAddress } from '../src/views/tags/manage/tagManageLogic';
import { useTagStore } from '../src/live/tagStore';
import type { LiveUpdate } from '../src/live/tagValues';
import '../src/shell/shell.css';

const q = new URLSearchParams(location.search);
const SIDE = q.get('side') === 'baseline' ? 'baseline' : 'subject';
const ROW = 28;

// The tags come from the runner's server, the same list the dialog reads there.
const map = (await (await fetch('./api/tags?all=true&bench=seed')).json()) as Record<string, Record<string, Record<string, unknown>>>;
const ids = Object.values(map).flatMap((g) => Object.keys(g));
const TAGS = ids.length;
const CHANGED = TAGS / 10;
useTagStore.getState().polled(map);

/** Values of update `step`: a tenth of the tags, a different tenth each time. */
function updatesAt(step: number): LiveUpdate[] {
  const out: LiveUpdate[] = [];
  const from = (step * 7919) % TAGS;
  for (let k = 0; k < CHANGED; k++) {
    const i = (from + k * 10) % TAGS;
    out.push({ key: ids[i], value: ((i * 37 + step * 11) % 1000) / 10 });
  }
  return out;
}

const rows = allRows(map);

function Baseline() {
  const values = useTagStore((s) => s.values);
  const el = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => el.current, estimateSize: () => ROW, overscan: 8 });
  return (
    <div style={{ height: 800, display: 'flex', flexDirection: 'column', font: '13px sans-serif', color: '#e5e7eb', background: '#1e293b' }}>
      <div data-testid="tm-scroller" ref={el} style={{ flex: 1, overflow: 'auto', position: 'relative' }}>
        <div style={{ height: v.getTotalSize(), position: 'relative' }}>
          {v.getVirtualItems().map((it) => {
            const r = rows[it.index];
            const val = values[r.key];
            return (
              <div key={r.key} data-tag-key={r.key} style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW, transform: `translateY(${it.start}px)`, display: 'grid', gridTemplateColumns: '32px 1.3fr 1.5fr 64px 110px 130px 90px 1fr 76px 36px' }}>
                <input type="checkbox" readOnly checked={false} />
                <div>{r.key}</div>
                <div>{r.name}</div>
                <div>{r.type}</div>
                <div>{shownAddress(r)}</div>
                <div>{r.comm_port}</div>
                <div>{val === undefined || val === null ? '-' : String(val)}</div>
                <div>OK</div>
                <div>{r.scale === null ? '-' : String(r.scale)}</div>
                <button>✕</button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const task = () => new Promise<void>((r) => setTimeout(r, 0));
const box = document.getElementById('root')!;
box.style.cssText = 'width:1600px;height:1000px';

const began = performance.now();
let firstPaint: number | null = null;
let framePaint: number | null = null;
let firstRows = 0;
flushSync(() =>
  createRoot(box).render(
    SIDE === 'subject' ? <TagManageDialog edit readOnly={false} title="태그 관리" close={() => undefined} /> : <Baseline />,
  ),
);
// The first frame that shows the dialog, and the first that shows its rows.
void (async () => {
  for (;;) {
    await frame();
    if (framePaint === null && document.querySelector('[role=dialog], [data-testid=tm-scroller]')) framePaint = performance.now() - began;
    if (document.querySelector('[data-tag-key]')) {
      firstRows = document.querySelectorAll('[data-tag-key]').length;
      await task();
      firstPaint = performance.now() - began;
      return;
    }
  }
})();

const scroller = () => document.querySelector<HTMLElement>('[data-testid=tm-scroller]')!;

(window as unknown as { __bench: unknown }).__bench = {
  side: SIDE,
  tags: TAGS,
  changed: CHANGED,
  ready: () => firstPaint !== null,
  firstPaint: () => ({ frame: framePaint, rows: firstPaint, firstRows }),
  shownRows: () => document.querySelectorAll('[data-tag-key]').length,
  /** One update through the store, resolved after the frame that draws it. */
  async update(step: number) {
    useTagStore.getState().live(updatesAt(step));
    await frame();
    await task();
    return document.querySelectorAll('[data-tag-key]').length;
  },
  /** One scroll step of `rows` rows, resolved after the frame that draws it. */
  async scroll(rowsBy: number) {
    const s = scroller();
    if (s.scrollTop + s.clientHeight + rowsBy * ROW >= s.scrollHeight) s.scrollTop = 0;
    else s.scrollTop += rowsBy * ROW;
    await frame();
    await frame();
    await task();
    return s.scrollTop;
  },
};
