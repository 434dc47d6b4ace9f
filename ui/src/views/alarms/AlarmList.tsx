// The list every alarm view shares: counts, severity filter, search,
// sortable columns, the acknowledgement button and the footer. Only the rows
// in sight are drawn, so thousands of active alarms changing every second
// cost what a screenful does.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useMemo, useRef, useState } from 'react';
import { useT, type MessageKey } from '../../messages';
import { FIRST_SORT, countsOf, nextSort, rowTint, severityColour, visibleRows, type AlarmRow, type SeverityFilter, type Sort, type SortKey } from './alarmListLogic';
import './alarms.css';

const ROW_HEIGHT = 30;

interface Column {
  key: SortKey;
  caption: MessageKey;
}

const COLUMNS: readonly Column[] = [
  { key: 'timestamp', caption: 'alarms.col.time' },
  { key: 'clearedTime', caption: 'alarms.col.cleared' },
  { key: 'severity', caption: 'alarms.col.severity' },
  { key: 'alarmName', caption: 'alarms.col.name' },
  { key: 'tagName', caption: 'alarms.col.tag' },
  { key: 'message', caption: 'alarms.col.message' },
  { key: 'acknowledged', caption: 'alarms.col.ack' },
];

const FILTERS: ReadonlyArray<[SeverityFilter, MessageKey]> = [
  ['all', 'alarms.filter.all'],
  ['위험', 'alarms.filter.danger'],
  ['경고', 'alarms.filter.warning'],
];

const Row = memo(function Row(props: { row: AlarmRow; top: number; cleared: boolean; ackLabel: string; onAck: (id: string) => void; onOpen?: (r: AlarmRow) => void }) {
  const { row } = props;
  return (
    <div
      className="alarm-row"
      role="row"
      data-alarm-row={row.originalAlarmId}
      style={{ transform: `translateY(${props.top}px)`, background: rowTint(row) }}
      onDoubleClick={props.onOpen ? () => props.onOpen!(row) : undefined}
    >
      <span role="cell">{row.timestamp}</span>
      {props.cleared && <span role="cell">{row.clearedTime || '-'}</span>}
      <span role="cell">
        <span className="alarm-severity" style={{ background: severityColour(row.severity) }}>
          {row.severity}
        </span>
      </span>
      <span role="cell">{row.alarmName}</span>
      <span role="cell" className="mono">
        {row.tagName}
      </span>
      <span role="cell">{row.message}</span>
      <span role="cell">
        {row.acknowledged ? (
          <span className="alarm-acked">✓</span>
        ) : row.isClearEvent ? null : (
          <button className="alarm-ack" onClick={() => props.onAck(row.originalAlarmId)}>
            {props.ackLabel}
          </button>
        )}
      </span>
    </div>
  );
});

export function AlarmList(props: {
  rows: readonly AlarmRow[];
  /** Adds the clear-time column (stored rows). */
  cleared?: boolean;
  empty: string;
  onAck: (id: string) => void;
  onOpen?: (r: AlarmRow) => void;
  testId?: string;
}) {
  const t = useT();
  const [filter, setFilter] = useState<SeverityFilter>('all');
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<Sort>(FIRST_SORT);
  const counts = useMemo(() => countsOf(props.rows), [props.rows]);
  const shown = useMemo(() => visibleRows(props.rows, filter, search, sort), [props.rows, filter, search, sort]);
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: shown.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: 8 });
  const columns = props.cleared ? COLUMNS : COLUMNS.filter((c) => c.key !== 'clearedTime');
  const grid = { gridTemplateColumns: props.cleared ? '215px 215px 64px 1.2fr 1fr 2fr 72px' : '160px 64px 1.2fr 1fr 2fr 72px' };
  const ackLabel = t('alarms.unacked');

  return (
    <div className="alarm-list" data-testid={props.testId}>
      <div className="alarm-counts">
        <div className="alarm-count">
          <span>{t('alarms.count.all')}</span>
          <strong data-count="all">{counts.all}</strong>
        </div>
        <div className="alarm-count danger">
          <span>{t('alarms.filter.danger')}</span>
          <strong data-count="danger">{counts.danger}</strong>
        </div>
        <div className="alarm-count warning">
          <span>{t('alarms.filter.warning')}</span>
          <strong data-count="warning">{counts.warning}</strong>
        </div>
        <div className="alarm-count">
          <span>{t('alarms.unacked')}</span>
          <strong data-count="unacked">{counts.unacked}</strong>
        </div>
      </div>
      <div className="alarm-toolbar">
        {FILTERS.map(([f, caption]) => (
          <button key={f} className={filter === f ? 'active' : ''} aria-pressed={filter === f} onClick={() => setFilter(f)}>
            {t(caption)}
          </button>
        ))}
        <input className="alarm-search" type="search" value={search} placeholder={t('alarms.search')} aria-label={t('alarms.search')} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div className="alarm-table" role="table">
        <div className="alarm-head" role="row" style={grid}>
          {columns.map((c) => (
            <span key={c.key} role="columnheader" aria-sort={sort.key === c.key ? (sort.desc ? 'descending' : 'ascending') : 'none'} onClick={() => setSort((s) => nextSort(s, c.key))}>
              {t(c.caption)}
              {sort.key === c.key ? (sort.desc ? ' ▼' : ' ▲') : ''}
            </span>
          ))}
        </div>
        <div className="alarm-body" ref={scroller}>
          {shown.length === 0 ? (
            <div className="alarm-empty">{props.empty}</div>
          ) : (
            <div className="alarm-rows" style={{ height: virtual.getTotalSize(), ['--alarm-grid' as string]: grid.gridTemplateColumns }}>
              {virtual.getVirtualItems().map((v) => (
                <Row key={shown[v.index].id} row={shown[v.index]} top={v.start} cleared={!!props.cleared} ackLabel={ackLabel} onAck={props.onAck} onOpen={props.onOpen} />
              ))}
            </div>
          )}
        </div>
      </div>
      <div className="alarm-footer">{t('alarms.footer', shown.length, counts.all)}</div>
    </div>
  );
}
