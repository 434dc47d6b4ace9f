// The tag list: TanStack Table for the columns and sorting state, TanStack
// Virtual for the rows, so tens of thousands of tags draw only the rows in
// view. A live update draws again only the visible rows whose value or
// freshness changed: the row model depends on the rows, never on values.
import { memo, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { flexRender, getCoreRowModel, useReactTable, type ColumnDef, type SortingState } from '@tanstack/react-table';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useLangStore, useT } from '../../../messages';
import { EDIT_KINDS, freshnessOf, lacksAddress, shownAddress, type FreshEntry, type Freshness, type ManageRow, type SortKey } from './tagManageLogic';
import '../../../messages/tagManage';

export const ROW_HEIGHT = 28;

export const SCALE_CHOICES: ReadonlyArray<[string, Parameters<ReturnType<typeof useT>>[0]]> = [
  ['1', 'tm.scale.x1'],
  ['0.1', 'tm.scale.d1'],
  ['0.01', 'tm.scale.d2'],
  ['0.001', 'tm.scale.d3'],
  ['10', 'tm.scale.x10'],
  ['100', 'tm.scale.x100'],
];

type ColId = 'check' | SortKey | 'value' | 'status' | 'del';
const SORTABLE: ReadonlySet<string> = new Set(['name', 'key', 'type', 'address', 'comm_port', 'scale']);

export interface TagTableProps {
  rows: readonly ManageRow[];
  valueOf: (key: string) => unknown;
  fresh: Readonly<Record<string, FreshEntry>>;
  selected: ReadonlySet<string>;
  pendingKeys: ReadonlySet<string>;
  sort: { key: SortKey | null; desc: boolean };
  onSort: (key: SortKey) => void;
  readOnly: boolean;
  /** REST channels show values with two decimals. */
  twoDecimals: boolean;
  onRowMouseDown: (key: string, e: ReactMouseEvent) => void;
  onRowEnter: (key: string, e: ReactMouseEvent) => void;
  onCheck: (key: string, e: ReactMouseEvent) => void;
  onCheckAll: (on: boolean) => void;
  multi: boolean;
  onDelete: (key: string) => void;
  onOpen: (key: string) => void;
  onInlineEdit: (key: string, field: 'name' | 'type' | 'scale', value: string) => void;
  empty: string;
}

function formatValue(v: unknown, two: boolean): string {
  if (v === undefined || v === null || v === '') return '-';
  if (two && typeof v !== 'boolean' && v !== '' && Number.isFinite(Number(v))) return Number(v).toFixed(2);
  return String(v);
}

interface RowProps {
  row: ManageRow;
  index: number;
  start: number;
  cols: readonly ColId[];
  value: string;
  fresh: Freshness;
  selected: boolean;
  pending: boolean;
  readOnly: boolean;
  editing: 'name' | 'type' | 'scale' | null;
  texts: RowTexts;
  p: Pick<TagTableProps, 'onRowMouseDown' | 'onRowEnter' | 'onCheck' | 'onDelete' | 'onOpen'> & { edit: (key: string, field: 'name' | 'type' | 'scale' | null) => void; commit: TagTableProps['onInlineEdit'] };
}

interface RowTexts {
  noAddress: string;
  noAddressTip: string;
  del: string;
  scales: ReadonlyArray<[string, string]>;
}

// A row takes its texts from the table: a language hook in each of the rows
// coming and going while scrolling would cost a store subscription per row.
const Row = memo(function Row({ row, index, start, cols, value, fresh, selected, pending, readOnly, editing, texts, p }: RowProps) {
  const stop = () => p.edit(row.key, null);
  const cell = (c: ColId) => {
    switch (c) {
      case 'check':
        return (
          <input
            type="checkbox"
            aria-label={row.key}
            checked={selected}
            readOnly
            onMouseDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              p.onCheck(row.key, e);
            }}
          />
        );
      case 'key':
        return row.key;
      case 'name':
        return editing === 'name' ? (
          <input
            autoFocus
            className="tm-inline"
            defaultValue={row.name}
            onMouseDown={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                p.commit(row.key, 'name', e.currentTarget.value);
                stop();
              } else if (e.key === 'Escape') {
                e.stopPropagation();
                stop();
              }
            }}
            onBlur={(e) => {
              p.commit(row.key, 'name', e.currentTarget.value);
              stop();
            }}
          />
        ) : (
          row.name
        );
      case 'type':
        return editing === 'type' ? (
          <select
            autoFocus
            className="tm-inline"
            defaultValue={row.type}
            onMouseDown={(e) => e.stopPropagation()}
            onChange={(e) => {
              p.commit(row.key, 'type', e.target.value);
              stop();
            }}
            onBlur={stop}
          >
            {EDIT_KINDS.includes(row.type as (typeof EDIT_KINDS)[number]) ? null : <option value={row.type}>{row.type}</option>}
            {EDIT_KINDS.map((k) => (
              <option key={k} value={k}>
                {k}
              </option>
            ))}
          </select>
        ) : (
          <span className={`tm-kind k-${row.type}`}>{row.type}</span>
        );
      case 'address':
        return lacksAddress(row.type, row.address) ? (
          <span className="tm-noaddr" title={texts.noAddressTip}>
            {texts.noAddress}
          </span>
        ) : (
          shownAddress(row)
        );
      case 'comm_port':
        return row.comm_port;
      case 'value':
        return value;
      case 'status':
        return (
          <span className={`tm-fresh f-${fresh.cls}`} title={fresh.tip || undefined}>
            {fresh.text}
          </span>
        );
      case 'scale':
        return editing === 'scale' ? (
          <select
            autoFocus
            className="tm-inline"
            defaultValue={row.scale === null ? '' : String(row.scale)}
            onMouseDown={(e) => e.stopPropagation()}
            onChange={(e) => {
              p.commit(row.key, 'scale', e.target.value);
              stop();
            }}
            onBlur={stop}
          >
            <option value="">-</option>
            {row.scale !== null && !SCALE_CHOICES.some(([v]) => v === String(row.scale)) && <option value={String(row.scale)}>{String(row.scale)}</option>}
            {texts.scales.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
        ) : row.scale === null ? (
          '-'
        ) : (
          String(row.scale)
        );
      case 'del':
        return readOnly ? null : (
          <button
            className="tm-del"
            aria-label={`${texts.del} ${row.key}`}
            onMouseDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              p.onDelete(row.key);
            }}
          >
            ✕
          </button>
        );
    }
  };
  return (
    <div
      role="row"
      aria-rowindex={index + 2}
      aria-selected={selected}
      data-tag-key={row.key}
      className={`tm-row${selected ? ' selected' : ''}${pending ? ' pending' : ''}${index % 2 ? ' odd' : ''}`}
      style={{ transform: `translateY(${start}px)` }}
      onMouseDown={(e) => p.onRowMouseDown(row.key, e)}
      onMouseEnter={(e) => p.onRowEnter(row.key, e)}
      onDoubleClick={(e) => {
        if (readOnly) return;
        const c = (e.target as HTMLElement).closest('[data-col]')?.getAttribute('data-col');
        if (c === 'name' || c === 'type' || c === 'scale') p.edit(row.key, c);
        else p.onOpen(row.key);
      }}
    >
      {cols.map((c) => (
        <div role="cell" key={c} data-col={c} className={`tm-c c-${c}`} data-testid={c === 'value' ? `tm-value-${row.key}` : undefined}>
          {cell(c)}
        </div>
      ))}
    </div>
  );
});

const NO_ROWS: ManageRow[] = [];

export function TagTable(props: TagTableProps) {
  const t = useT();
  const lang = useLangStore((s) => s.lang);
  const [editing, setEditing] = useState<{ key: string; field: 'name' | 'type' | 'scale' } | null>(null);
  const sorting: SortingState = props.sort.key ? [{ id: props.sort.key, desc: props.sort.desc }] : [];

  const columns = useMemo<ColumnDef<ManageRow>[]>(() => {
    const c = (id: ColId, header: string): ColumnDef<ManageRow> => ({ id, header, enableSorting: SORTABLE.has(id) });
    const out = [
      c('key', t('tm.col.id')),
      c('name', t('tm.col.name')),
      c('type', t('tm.col.kind')),
      c('address', t('tm.col.address')),
      c('comm_port', t('tm.col.port')),
      c('value', t('tm.col.value')),
      c('status', t('tm.col.status')),
      c('scale', t('tm.col.scale')),
    ];
    return props.readOnly ? [c('check', ''), ...out] : [c('check', ''), ...out, c('del', '')];
  }, [t, props.readOnly]);

  // The table holds the columns, their headers and the sort state; the
  // body's virtualiser picks the rows in view and they are drawn straight
  // from the list. A row model, even of the rows in view only, would be
  // rebuilt on every scroll step and cost more than the rows themselves.
  const texts = useMemo<RowTexts>(
    () => ({ noAddress: t('tm.noAddress'), noAddressTip: t('tm.noAddressTip'), del: t('tm.delete'), scales: SCALE_CHOICES.map(([v, l]) => [v, t(l)]) }),
    [t, lang],
  );
  const table = useReactTable({
    data: NO_ROWS,
    columns,
    getCoreRowModel: getCoreRowModel(),
    getRowId: (r) => r.key,
    manualSorting: true,
    state: { sorting },
    onSortingChange: () => undefined,
  });
  const cols = useMemo(() => columns.map((c) => c.id as ColId), [columns]);

  const { onRowMouseDown, onRowEnter, onCheck, onDelete, onOpen, onInlineEdit } = props;
  const handlers = useMemo(
    () => ({
      onRowMouseDown,
      onRowEnter,
      onCheck,
      onDelete,
      onOpen,
      commit: onInlineEdit,
      edit: (key: string, field: 'name' | 'type' | 'scale' | null) => setEditing(field ? { key, field } : null),
    }),
    [onRowMouseDown, onRowEnter, onCheck, onDelete, onOpen, onInlineEdit],
  );

  const allOn = props.rows.length > 0 && props.rows.every((r) => props.selected.has(r.key));
  return (
    <div className="tm-table" role="table" aria-rowcount={props.rows.length + 1} data-testid="tm-table">
      <div className="tm-head" role="row">
        {table.getHeaderGroups()[0].headers.map((h) => {
          const id = h.column.id as ColId;
          const sortable = SORTABLE.has(id);
          const arrow = props.sort.key === id ? (props.sort.desc ? ' ▼' : ' ▲') : '';
          return (
            <div
              role="columnheader"
              key={h.id}
              className={`tm-c c-${id}${sortable ? ' sortable' : ''}`}
              onClick={sortable ? () => props.onSort(id as SortKey) : undefined}
            >
              {id === 'check' ? (
                props.multi && <input type="checkbox" aria-label="all" checked={allOn} onChange={(e) => props.onCheckAll(e.target.checked)} />
              ) : (
                <>
                  {flexRender(h.column.columnDef.header, h.getContext())}
                  {arrow}
                </>
              )}
            </div>
          );
        })}
      </div>
      <Body
        rows={props.rows}
        cols={cols}
        valueOf={props.valueOf}
        twoDecimals={props.twoDecimals}
        fresh={props.fresh}
        selected={props.selected}
        pendingKeys={props.pendingKeys}
        readOnly={props.readOnly}
        editing={editing}
        texts={texts}
        handlers={handlers}
        empty={props.empty}
      />
    </div>
  );
}

interface BodyProps extends Pick<TagTableProps, 'rows' | 'valueOf' | 'twoDecimals' | 'fresh' | 'selected' | 'pendingKeys' | 'readOnly' | 'empty'> {
  cols: readonly ColId[];
  editing: { key: string; field: 'name' | 'type' | 'scale' } | null;
  texts: RowTexts;
  handlers: RowProps['p'];
}

/** The scrolled rows: a scroll step draws this part only, not the header or the table's state. */
function Body(props: BodyProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: props.rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: 8 });
  const { editing } = props;
  return (
    <div className="tm-body" ref={scroller} data-testid="tm-scroller">
      <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
        {virtual.getVirtualItems().map((vi) => {
          const r = props.rows[vi.index];
          const v = props.valueOf(r.key);
          return (
            <Row
              key={r.key}
              row={r}
              index={vi.index}
              start={vi.start}
              cols={props.cols}
              value={formatValue(v === undefined ? r.value : v, props.twoDecimals)}
              fresh={freshCached(r.type, props.fresh[r.key])}
              selected={props.selected.has(r.key)}
              pending={props.pendingKeys.has(r.key)}
              readOnly={props.readOnly}
              editing={editing?.key === r.key ? editing.field : null}
              texts={props.texts}
              p={props.handlers}
            />
          );
        })}
      </div>
      {props.rows.length === 0 && <div className="tm-empty">{props.empty}</div>}
    </div>
  );
}

// Freshness objects are shared per (kind, entry), so an unchanged entry keeps a memoised row from drawing again.
const freshCache = new WeakMap<FreshEntry, Map<string, Freshness>>();
const OK_FRESH = new Map<string, Freshness>();
function freshCached(kind: string, e: FreshEntry | undefined): Freshness {
  const byKind = e ? freshCache.get(e) ?? freshCache.set(e, new Map()).get(e)! : OK_FRESH;
  let f = byKind.get(kind);
  if (!f) byKind.set(kind, (f = freshnessOf(kind, e)));
  return f;
}
