// The small windows the tag dialog opens over itself: a movable frame whose
// Escape closes only it, questions, the batch rename and scale windows, the
// clear-all word and the import check.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../../../messages';
import { EDIT_KINDS, type BatchEntry, type ManageRow } from './tagManageLogic';
import type { ImportPlan } from './workbook';
import '../../../messages/tagManage';

// Open windows, the newest last: only the newest answers the keyboard.
const stack: object[] = [];

/**
 * A window over the dialog. Its Escape is heard in the capture phase and
 * goes no further, so the dialog under it stays open; Enter answers `onEnter`.
 */
export function Window(props: { title: string; onClose: () => void; onEnter?: () => void; width?: number; children: ReactNode; testId?: string }) {
  const { onClose, onEnter } = props;
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  const drag = useRef<{ dx: number; dy: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [me] = useState(() => ({}));
  useEffect(() => {
    stack.push(me);
    return () => void stack.splice(stack.indexOf(me), 1);
  }, [me]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me) return;
      if (e.key === 'Escape') {
        e.stopImmediatePropagation();
        onClose();
      } else if (e.key === 'Enter' && onEnter && !(e.target instanceof HTMLTextAreaElement) && !(e.target instanceof HTMLButtonElement)) {
        e.stopImmediatePropagation();
        e.preventDefault();
        onEnter();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose, onEnter, me]);
  useEffect(() => {
    const move = (e: MouseEvent) => drag.current && setPos({ x: e.clientX - drag.current.dx, y: e.clientY - drag.current.dy });
    const up = () => (drag.current = null);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, []);
  return (
    <div className="dialog-backdrop tm-over">
      <div
        ref={box}
        className="dialog tm-window"
        role="dialog"
        aria-label={props.title}
        data-testid={props.testId}
        style={{ width: props.width ? `min(${props.width}px, 95vw)` : undefined, ...(pos ? { position: 'fixed', left: pos.x, top: pos.y } : {}) }}
      >
        <div
          className="dialog-title tm-drag"
          onMouseDown={(e) => {
            const r = box.current!.getBoundingClientRect();
            drag.current = { dx: e.clientX - r.left, dy: e.clientY - r.top };
          }}
        >
          <span>{props.title}</span>
          <button className="dialog-close" aria-label="close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="dialog-body">{props.children}</div>
      </div>
    </div>
  );
}

export interface Question {
  id: number;
  title: string;
  lines: string[];
  buttons: Array<{ label: string; value: string; primary?: boolean }>;
  /** A text field: its value is handed back with the answer. */
  input?: { placeholder?: string; initial?: string };
  resolve: (answer: { button: string; text: string } | null) => void;
}

export function QuestionWindow({ q, onDone }: { q: Question; onDone: () => void }) {
  const [text, setText] = useState(q.input?.initial ?? '');
  const answer = (button: string | null) => {
    q.resolve(button === null ? null : { button, text });
    onDone();
  };
  const primary = q.buttons.find((b) => b.primary) ?? q.buttons[0];
  return (
    <Window title={q.title} onClose={() => answer(null)} onEnter={() => answer(primary.value)} width={460} testId="tm-question">
      {q.lines.map((l, i) => (
        <p key={i} className={i === 0 ? 'tm-q-main' : 'tm-q-detail'}>
          {l}
        </p>
      ))}
      {q.input && <input autoFocus className="tm-field" placeholder={q.input.placeholder} value={text} onChange={(e) => setText(e.target.value)} />}
      <div className="dialog-buttons">
        {q.buttons.map((b) => (
          <button key={b.value} className={b.primary ? 'primary' : ''} onClick={() => answer(b.value)}>
            {b.label}
          </button>
        ))}
      </div>
    </Window>
  );
}

/** The batch rename window: one new-name field and kind per chosen tag; Enter moves on, and applies on the last. */
export function BatchRenameWindow(props: { rows: readonly ManageRow[]; onApply: (entries: BatchEntry[]) => void; onClose: () => void }) {
  const t = useT();
  const [entries, setEntries] = useState<BatchEntry[]>(() => props.rows.map((r) => ({ key: r.key, name: r.name, kind: r.type })));
  const fields = useRef<Array<HTMLInputElement | null>>([]);
  const set = (i: number, patch: Partial<BatchEntry>) => setEntries((es) => es.map((e, j) => (j === i ? { ...e, ...patch } : e)));
  return (
    <Window title={t('tm.batch.title')} onClose={props.onClose} width={720} testId="tm-batch">
      <div className="tm-batch-count">{t('tm.batch.count', entries.length)}</div>
      <div className="tm-batch-list">
        {entries.map((e, i) => (
          <div key={e.key} className="tm-batch-row">
            <span className="tm-mono" title={props.rows[i].name}>
              {e.key}
            </span>
            <span className="tm-batch-old">{props.rows[i].name}</span>
            <input
              ref={(el) => {
                fields.current[i] = el;
              }}
              className="tm-field"
              aria-label={`${t('tm.batch.newName')} ${e.key}`}
              value={e.name}
              onChange={(ev) => set(i, { name: ev.target.value })}
              onKeyDown={(ev) => {
                if (ev.key !== 'Enter') return;
                ev.preventDefault();
                ev.stopPropagation();
                if (i + 1 < entries.length) fields.current[i + 1]?.focus();
                else props.onApply(entries);
              }}
            />
            <select value={e.kind} onChange={(ev) => set(i, { kind: ev.target.value })} aria-label={`${t('tm.form.kind')} ${e.key}`}>
              {!EDIT_KINDS.includes(e.kind as (typeof EDIT_KINDS)[number]) && <option value={e.kind}>{e.kind}</option>}
              {EDIT_KINDS.map((k) => (
                <option key={k} value={k}>
                  {k}
                </option>
              ))}
            </select>
          </div>
        ))}
      </div>
      <div className="dialog-buttons">
        <button className="primary" onClick={() => props.onApply(entries)}>
          {t('tm.batch.apply')}
        </button>
        <button onClick={props.onClose}>{t('tm.cancel')}</button>
      </div>
    </Window>
  );
}

/** The import check: every bad row by row and column; nothing is stored until the good rows are confirmed. */
export function ImportReview(props: { plan: ImportPlan; onStore: () => void; onClose: () => void }) {
  const t = useT();
  const { plan } = props;
  const bad = new Set(plan.problems.map((p) => p.row)).size;
  return (
    <Window title={t('tm.imp.review')} onClose={props.onClose} width={640} testId="tm-import-review">
      <p className="tm-q-main">{t('tm.imp.bad', bad, plan.tags.length)}</p>
      <ul className="tm-problems">
        {plan.problems.map((p, i) => (
          <li key={i} data-row={p.row}>
            {t('tm.imp.problem', p.row, p.column, p.header || '-', p.reason)}
          </li>
        ))}
      </ul>
      <div className="dialog-buttons">
        <button className="primary" disabled={plan.tags.length === 0} onClick={props.onStore}>
          {t('tm.imp.storeGood', plan.tags.length)}
        </button>
        <button onClick={props.onClose}>{t('tm.cancel')}</button>
      </div>
    </Window>
  );
}
