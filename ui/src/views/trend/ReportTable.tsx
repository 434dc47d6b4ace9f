// The report table ("출력일보"): one or two tables of chosen history models
// over a date range, thinned to the output period, searchable and sortable,
// exported as CSV, XLSX or PDF. Times are shown and sent as the site's local
// wall clock, as the collection engine stored them.
import { useMemo, useState, type Dispatch, type SetStateAction } from 'react';
import { getTagHistory } from '../../api/history';
import type { TagMap } from '../../api/tags';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { ModelPicker, modelKey } from './ModelPicker';
import { downloadBlob } from '../../frame/download';
import {
  PERIODS,
  cellText,
  checkReport,
  quickRange,
  rangeText,
  reportBaseName,
  reportColumns,
  reportCsv,
  reportStep,
  searchRows,
  sortRows,
  stepRows,
  type Period,
  type Quick,
} from './reportLogic';
import { localText, rowsOf, type HistoryModel, type HistoryRow } from './trendLogic';
import '../../messages/trend';

const inputText = (d: Date) => localText(d).slice(0, 16);

interface Side {
  rows: HistoryRow[];
  error: string | null;
  queried: boolean;
}
const EMPTY: Side = { rows: [], error: null, queried: false };

export function ReportTable(props: {
  models: readonly HistoryModel[];
  tagMap: TagMap | null;
  mode: '1' | '2';
  setMode: (m: '1' | '2') => void;
  ids: [string[], string[]];
  setIds: [Dispatch<SetStateAction<string[]>>, Dispatch<SetStateAction<string[]>>];
}) {
  const t = useT();
  const [start, setStart] = useState(() => new Date(Date.now() - 86400_000));
  const [end, setEnd] = useState(() => new Date());
  const [period, setPeriod] = useState<Period>('all');
  const [search, setSearch] = useState('');
  const [ascending, setAscending] = useState(true);
  const [sides, setSides] = useState<[Side, Side]>([EMPTY, EMPTY]);
  const [picking, setPicking] = useState<0 | 1 | null>(null);
  const [busy, setBusy] = useState(false);

  const sideModels = (k: 0 | 1) => props.models.filter((m, i) => props.ids[k].includes(modelKey(m, i)));
  const count = props.mode === '2' ? 2 : 1;

  const run = async (s = start, e = end) => {
    setBusy(true);
    const next: [Side, Side] = [EMPTY, EMPTY];
    for (const k of [0, 1] as const) {
      if (k >= count) break;
      const models = sideModels(k);
      const columns = reportColumns(models, props.tagMap);
      const err = checkReport(columns, s, e);
      if (err) {
        next[k] = { rows: [], error: t(err), queried: false };
        continue;
      }
      try {
        const data = await getTagHistory(columns.map((c) => c.key), localText(s), localText(e), 5000);
        next[k] = { rows: rowsOf(data), error: null, queried: true };
      } catch (x) {
        next[k] = { rows: [], error: x instanceof Error && x.message.startsWith('HTTP') ? t('report.err.load') : t('report.err.query'), queried: true };
      }
    }
    setSides(next);
    setBusy(false);
  };

  const quick = (q: Quick) => {
    const r = quickRange(q, new Date());
    setStart(r.start);
    setEnd(r.end);
    void run(r.start, r.end);
  };

  return (
    <div className="report" data-testid="report">
      <div className="trend-toolbar">
        <button className={props.mode === '1' ? 'active' : ''} onClick={() => props.setMode('1')}>
          {t('report.single')}
        </button>
        <button className={props.mode === '2' ? 'active' : ''} onClick={() => props.setMode('2')}>
          {t('report.dual')}
        </button>
        <span className="trend-sep" />
        <label className="trend-inline">
          {t('report.start')}
          <input type="datetime-local" aria-label="report-start" value={inputText(start)} onChange={(e) => e.target.value && setStart(new Date(e.target.value))} />
        </label>
        <label className="trend-inline">
          {t('report.end')}
          <input type="datetime-local" aria-label="report-end" value={inputText(end)} onChange={(e) => e.target.value && setEnd(new Date(e.target.value))} />
        </label>
        {(['hour', 'day', 'week', 'month'] as const).map((q) => (
          <button key={q} onClick={() => quick(q)}>
            {t(`report.quick.${q}`)}
          </button>
        ))}
        <button className="primary" onClick={() => void run()} disabled={busy}>
          {t('report.query')}
        </button>
        <span className="trend-sep" />
        <label className="trend-inline">
          {t('report.period')}
          <select value={period} onChange={(e) => setPeriod(e.target.value as Period)} aria-label="report-period">
            {PERIODS.map((p) => (
              <option key={p} value={p}>
                {t(`report.period.${p}`)}
              </option>
            ))}
          </select>
        </label>
        <input className="trend-search" placeholder={t('report.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <p className="report-note">{t('report.localTime')}</p>
      <div className={`report-sides sides-${count}`}>
        {([0, 1] as const).slice(0, count).map((k) => (
          <ReportSide
            key={k}
            label={count === 2 ? t(k === 0 ? 'report.left' : 'report.right') : ''}
            models={sideModels(k)}
            tagMap={props.tagMap}
            side={sides[k]}
            period={period}
            search={search}
            ascending={ascending}
            flipSort={() => setAscending((a) => !a)}
            start={start}
            end={end}
            choose={() => setPicking(k)}
          />
        ))}
      </div>
      {picking !== null && (
        <ModelPicker
          models={props.models}
          initial={props.ids[picking]}
          onDone={(chosen) => {
            const k = picking;
            setPicking(null);
            if (chosen) props.setIds[k](chosen.map((m) => modelKey(m, props.models.indexOf(m))));
          }}
        />
      )}
    </div>
  );
}

function ReportSide(props: {
  label: string;
  models: HistoryModel[];
  tagMap: TagMap | null;
  side: Side;
  period: Period;
  search: string;
  ascending: boolean;
  flipSort: () => void;
  start: Date;
  end: Date;
  choose: () => void;
}) {
  const t = useT();
  const [exporting, setExporting] = useState(false);
  const columns = useMemo(() => reportColumns(props.models, props.tagMap), [props.models, props.tagMap]);
  const shown = useMemo(() => {
    const stepped = stepRows(props.side.rows, reportStep(props.period, props.models));
    return sortRows(searchRows(stepped, columns, props.search), props.ascending);
  }, [props.side.rows, props.period, props.models, columns, props.search, props.ascending]);
  const names = props.models.map((m) => m.name ?? m.id ?? '').join(', ');
  const base = reportBaseName(props.models, props.start, props.end);

  const exportAs = async (kind: 'csv' | 'xlsx' | 'pdf') => {
    setExporting(true);
    try {
      if (kind === 'csv') downloadBlob(`${base}.csv`, new Blob([reportCsv(columns, shown)], { type: 'text/csv;charset=utf-8' }));
      else {
        const ex = await import('./reportExports');
        if (kind === 'xlsx') downloadBlob(`${base}.xlsx`, await ex.reportXlsx(columns, shown));
        else downloadBlob(`${base}.pdf`, await ex.reportPdf(`Operation Report - ${names}`, `Date Range: ${rangeText(props.start)} ~ ${rangeText(props.end)}`, columns, shown));
      }
    } catch (e) {
      showToast({ type: 'error', message: e instanceof Error ? e.message : String(e) });
    } finally {
      setExporting(false);
    }
  };

  return (
    <section className="report-side" data-testid="report-side">
      <div className="trend-toolbar">
        {props.label && <strong>{props.label}</strong>}
        <button onClick={props.choose}>{t('trend.chooseModel')}</button>
        <span className="report-models">{names || '-'}</span>
        <span className="trend-grow" />
        <span className="trend-status">{t('trend.rows', shown.length)}</span>
        {exporting && <span className="trend-status">{t('report.exporting')}</span>}
        {(['csv', 'xlsx', 'pdf'] as const).map((k) => (
          <button key={k} disabled={exporting || shown.length === 0} onClick={() => void exportAs(k)}>
            {t(`report.${k}`)}
          </button>
        ))}
      </div>
      {props.side.error && (
        <div className="trend-error" role="alert">
          {props.side.error}
        </div>
      )}
      <div className="report-table">
        <table>
          <thead>
            <tr>
              <th className="sortable" onClick={props.flipSort}>
                {t('report.time')} {props.ascending ? '▲' : '▼'}
              </th>
              {columns.map((c) => (
                <th key={c.key}>{c.head}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((r) => (
              <tr key={r.time} data-time={r.time}>
                <td className="mono">{r.time}</td>
                {columns.map((c) => (
                  <td key={c.key} className="num">
                    {cellText(r[c.key])}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {props.side.queried && shown.length === 0 && !props.side.error && <div className="trend-empty">{t('report.empty')}</div>}
      </div>
    </section>
  );
}
