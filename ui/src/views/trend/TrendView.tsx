// The trend view: line charts of chosen tags' stored history in one, two or
// four panes, with ranges, zoom, outlier removal, statistics, the chart CSV
// and the sample demo; and the report table of history models with its
// exports. Its settings survive restarts in local storage (and, in the
// desktop program, in the user settings).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { useThemeStore } from '../../frame/theme';
import { refreshTagMap } from '../../live/feeds';
import { useTagStore } from '../../live/tagStore';
import { useT } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import { ModelPicker } from './ModelPicker';
import { ReportTable } from './ReportTable';
import { TrendChart } from './trendChart';
import { loadSeries } from './historySeries';
import {
  PRESETS,
  ROW_LIMIT,
  TIME_RANGES,
  chartCsv,
  chartCsvName,
  chartRange,
  checkCustom,
  demoSeries,
  findTag,
  localText,
  numberOf,
  paneOf,
  penStats,
  pensFromModels,
  presetRange,
  emptySeries,
  valueAt,
  withoutOutliers,
  type HistoryModel,
  type Series,
  type PaneCount,
  type Pen,
  type TimeRange,
} from './trendLogic';
import { downloadBlob } from '../../frame/download';
import './trend.css';
import '../../messages/trend';

const REFRESH_MS = 30_000;
const SETTINGS_KEY = 'trend_map_settings';

function readJson<T>(key: string, fallback: T): T {
  try {
    const v = localStorage.getItem(key);
    return v === null ? fallback : (JSON.parse(v) as T);
  } catch {
    return fallback;
  }
}

// Set when this start made the one-time reset, so the desktop setting read
// afterwards does not bring the old pane counts back.
let resetThisStart = false;

function initialPanes(): PaneCount {
  // A one-time reset to one pane for everyone who had chosen more before.
  if (localStorage.getItem('trend_viewMode_reset_v1') === null) {
    resetThisStart = true;
    localStorage.setItem('trend_viewMode', JSON.stringify('1'));
    localStorage.setItem('trend_tableViewMode', JSON.stringify('1'));
    localStorage.setItem('trend_viewMode_reset_v1', '1');
  }
  const v = Number(readJson<string>('trend_viewMode', '1'));
  return v === 2 || v === 4 ? v : 1;
}

const inputText = (d: Date | null) => (d ? localText(d).slice(0, 16) : '');
const parseInput = (s: string) => (s ? new Date(s) : null);

export function TrendView() {
  const t = useT();
  const theme = useThemeStore((s) => s.theme);
  const models = useProjectStore((s) => s.historyModels) as HistoryModel[];
  const tagMap = useTagStore((s) => s.tagMap);
  const liveValues = useTagStore((s) => s.values);

  // The "reports" address opens the report table ("출력일보").
  const [subTab, setSubTab] = useState<'chart' | 'table'>(() =>
    /^#\/(edit|monitor)\/reports\b/.test(location.hash) || readJson<string>('trend_subTab', 'chart') === 'table' ? 'table' : 'chart',
  );
  const [pens, setPens] = useState<Pen[]>(() => readJson<Pen[]>('trend_pens', []).filter((p) => p && typeof p.key === 'string' && !p.demo));
  const [range, setRange] = useState<TimeRange>(() => {
    const r = readJson<string>('trend_timeRange', '1h');
    return (TIME_RANGES as readonly string[]).includes(r) ? (r as TimeRange) : '1h';
  });
  const [panelOpen, setPanelOpen] = useState<boolean>(() => readJson<boolean>('trend_panelOpen', true) !== false);
  const [panes, setPanes] = useState<PaneCount>(initialPanes);
  const [tableMode, setTableMode] = useState<'1' | '2'>(() => (readJson<string>('trend_tableViewMode', '1') === '2' ? '2' : '1'));
  const [tableIds, setTableIds] = useState<string[]>(() => readJson<string[]>('trend_tableSelectedModelIds', []));
  const [tableIds2, setTableIds2] = useState<string[]>(() => readJson<string[]>('trend_tableSelectedModelIds2', []));
  const [yRanges, setYRanges] = useState<Array<{ min: string; max: string }>>(() => Array.from({ length: 4 }, () => ({ min: 'auto', max: 'auto' })));
  const [custom, setCustom] = useState<{ start: Date | null; end: Date | null }>({ start: null, end: null });
  const [customError, setCustomError] = useState<string | null>(null);
  const [series, setSeries] = useState<Series>(emptySeries);
  const [source, setSource] = useState<'empty' | 'db'>('empty');
  const [lastQuery, setLastQuery] = useState<Date | null>(null);
  const [demo, setDemo] = useState<{ pens: Pen[]; series: Series } | null>(null);
  const [zoom, setZoom] = useState<{ min: number; max: number } | null>(null);
  const [picker, setPicker] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);

  // Local storage at once; the desktop user setting 1 s after the last change.
  useEffect(() => {
    localStorage.setItem('trend_pens', JSON.stringify(pens));
    localStorage.setItem('trend_timeRange', JSON.stringify(range));
    localStorage.setItem('trend_panelOpen', JSON.stringify(panelOpen));
    localStorage.setItem('trend_viewMode', JSON.stringify(String(panes)));
    localStorage.setItem('trend_subTab', JSON.stringify(subTab));
    localStorage.setItem('trend_tableViewMode', JSON.stringify(tableMode));
    localStorage.setItem('trend_tableSelectedModelIds', JSON.stringify(tableIds));
    localStorage.setItem('trend_tableSelectedModelIds2', JSON.stringify(tableIds2));
    if (!isDesktop() || !settingsRead.current) return;
    const timer = setTimeout(() => {
      const value = JSON.stringify({
        subTab,
        trendPens: pens,
        isPanelOpen: panelOpen,
        timeRange: range,
        viewMode: String(panes),
        tableViewMode: tableMode,
        tableSelectedModelIds: tableIds,
        tableSelectedModelIds2: tableIds2,
      });
      invoke('save_user_settings', { key: SETTINGS_KEY, value }).catch(() => undefined);
    }, 1000);
    return () => clearTimeout(timer);
  }, [pens, range, panelOpen, panes, subTab, tableMode, tableIds, tableIds2]);

  const settingsRead = useRef(false);
  useEffect(() => {
    if (!isDesktop()) return;
    invoke<string | null>('get_user_settings', { key: SETTINGS_KEY })
      .then((text) => {
        if (!text) return;
        const s = JSON.parse(text) as Record<string, unknown>;
        if (Array.isArray(s.trendPens)) setPens((s.trendPens as Pen[]).filter((p) => p && typeof p.key === 'string' && !p.demo));
        if (typeof s.timeRange === 'string' && (TIME_RANGES as readonly string[]).includes(s.timeRange)) setRange(s.timeRange as TimeRange);
        if (typeof s.isPanelOpen === 'boolean') setPanelOpen(s.isPanelOpen);
        if (s.subTab === 'chart' || s.subTab === 'table') setSubTab(s.subTab);
        if (!resetThisStart && (s.viewMode === '1' || s.viewMode === '2' || s.viewMode === '4')) setPanes(Number(s.viewMode) as PaneCount);
        if (!resetThisStart && (s.tableViewMode === '1' || s.tableViewMode === '2')) setTableMode(s.tableViewMode);
        if (Array.isArray(s.tableSelectedModelIds)) setTableIds(s.tableSelectedModelIds as string[]);
        if (Array.isArray(s.tableSelectedModelIds2)) setTableIds2(s.tableSelectedModelIds2 as string[]);
      })
      .catch(() => undefined)
      .finally(() => (settingsRead.current = true));
  }, []);

  const query = useCallback(
    async (r: TimeRange, c: { start: Date | null; end: Date | null }, keepZoom = false) => {
      const keys = [...new Set(pens.map((p) => p.key))];
      if (!keepZoom) setZoom(null);
      if (keys.length === 0) {
        setSeries(emptySeries());
        setSource('empty');
        return;
      }
      const { start, end } = chartRange(r, new Date(), c);
      setLoading(true);
      try {
        const data = await loadSeries(keys, localText(start), localText(end), ROW_LIMIT[r]);
        setSeries(data);
        setSource(data.times.length > 0 ? 'db' : 'empty');
      } catch {
        setSeries(emptySeries());
        setSource('empty');
      } finally {
        setLoading(false);
        setLastQuery(new Date());
      }
    },
    [pens],
  );

  const penKeys = pens.map((p) => p.key).join(',');
  useEffect(() => {
    if (subTab !== 'chart' || demo) return;
    // The custom range's own fields ask on "조회" or a preset, not on every keystroke.
    void query(range, custom);
    if (range !== '1h') return;
    // The live refresh keeps the operator's zoom.
    const timer = setInterval(() => void query('1h', custom, true), REFRESH_MS);
    return () => clearInterval(timer);
  }, [penKeys, range, subTab, demo]);

  // The demo follows the range: its shape is the range's.
  useEffect(() => {
    setDemo((d) => (d ? demoSeries(range, new Date()) : d));
  }, [range]);

  const runCustom = (c: { start: Date | null; end: Date | null }) => {
    const err = checkCustom(c.start, c.end);
    setCustomError(err ? t(err) : null);
    if (!err) void query('custom', c);
  };

  // Outliers become gaps, pen by pen, by the tag's range.
  const shownPens = demo ? demo.pens : pens;
  const cleanSeries = useMemo(() => {
    if (demo) return demo.series;
    const limits = pens.map((p) => {
      const tag = findTag(tagMap, { tagType: p.tagType, tagKey: p.key })?.tag;
      return { key: p.key, min: tag?.range_min ?? tag?.rangeMin, max: tag?.range_max ?? tag?.rangeMax };
    }).filter((l) => numberOf(l.max) !== null);
    // Without a range there is nothing to drop: the answer's own columns are drawn.
    return limits.length === 0 ? series : withoutOutliers(series, limits);
  }, [series, pens, tagMap, demo]);

  const stats = useMemo(
    () => shownPens.map((p) => penStats(cleanSeries.times.map((_, i) => valueAt(cleanSeries, p.key, i)), liveValues[p.key])),
    [shownPens, cleanSeries, liveValues],
  );

  // Names, units and ranges come from the tag map, which only the monitoring
  // screen keeps polling: read it once here.
  useEffect(() => {
    void refreshTagMap();
  }, []);

  const addModels = async (chosen: HistoryModel[] | null, pane: number) => {
    setPicker(null);
    if (!chosen || chosen.length === 0) return;
    if (Object.keys(useTagStore.getState().tagMap).length === 0) await refreshTagMap();
    const map = useTagStore.getState().tagMap;
    // Real history replaces the demo; the two never share a chart.
    setDemo(null);
    setPens((ps) => [...ps, ...pensFromModels(chosen, map, ps, pane)]);
  };

  const exportCsv = () => {
    if (shownPens.length === 0) return;
    const csv = chartCsv(shownPens, cleanSeries, range, t('trend.demo.label'));
    downloadBlob(chartCsvName(new Date()), new Blob([csv], { type: 'text/csv;charset=utf-8' }));
  };

  const paneIndex = Array.from({ length: panes }, (_, i) => i);
  const penPane = (p: Pen, i: number) => (demo ? 0 : paneOf(p, i, panes));

  return (
    <div className="trend" data-testid="trend-view">
      <div className="trend-modes" role="tablist">
        <button role="tab" aria-selected={subTab === 'chart'} className={subTab === 'chart' ? 'active' : ''} onClick={() => setSubTab('chart')}>
          {t('trend.mode.chart')}
        </button>
        <button role="tab" aria-selected={subTab === 'table'} className={subTab === 'table' ? 'active' : ''} onClick={() => setSubTab('table')}>
          {t('trend.mode.table')}
        </button>
      </div>
      {subTab === 'table' ? (
        <ReportTable
          models={models}
          tagMap={tagMap}
          mode={tableMode}
          setMode={setTableMode}
          ids={[tableIds, tableIds2]}
          setIds={[setTableIds, setTableIds2]}
        />
      ) : (
        <>
          <div className="trend-toolbar">
            <button onClick={() => setPicker(0)}>{t('trend.addChart')}</button>
            <button onClick={() => setPicker(0)}>{t('trend.chooseModel')}</button>
            <span className="trend-sep" />
            {TIME_RANGES.map((r) => (
              <button key={r} data-range={r} className={range === r ? 'active' : ''} onClick={() => setRange(r)}>
                {t(`trend.range.${r}`)}
              </button>
            ))}
            <span className="trend-sep" />
            <label className="trend-inline">
              {t('trend.panes')}
              <select value={panes} onChange={(e) => setPanes(Number(e.target.value) as PaneCount)} data-testid="trend-panes">
                <option value={1}>1</option>
                <option value={2}>2</option>
                <option value={4}>4</option>
              </select>
            </label>
            {range === '1h' && !demo && <span className="trend-live">● {t('trend.autoRefresh')}</span>}
            <span className="trend-grow" />
            <span className="trend-status" data-testid="trend-status" data-source={source}>
              {loading ? '…' : t('trend.rows', cleanSeries.times.length)}
              {lastQuery ? ` · ${t('trend.lastQuery', localText(lastQuery).slice(11))}` : ''}
            </span>
            {zoom && <button onClick={() => setZoom(null)}>{t('trend.resetZoom')}</button>}
            <button onClick={exportCsv} disabled={shownPens.length === 0}>
              {t('trend.csv')}
            </button>
            {demo ? (
              <button onClick={() => setDemo(null)}>{t('trend.demo.end')}</button>
            ) : (
              <button onClick={() => { setZoom(null); setDemo(demoSeries(range, new Date())); }}>{t('trend.demo')}</button>
            )}
            <button onClick={() => setPanelOpen((o) => !o)}>{panelOpen ? t('trend.panel.close') : t('trend.panel.open')}</button>
          </div>
          {range === 'custom' && (
            <div className="trend-toolbar trend-custom">
              <input type="datetime-local" aria-label="start" value={inputText(custom.start)} onChange={(e) => setCustom((c) => ({ ...c, start: parseInput(e.target.value) }))} />
              <span>~</span>
              <input type="datetime-local" aria-label="end" value={inputText(custom.end)} onChange={(e) => setCustom((c) => ({ ...c, end: parseInput(e.target.value) }))} />
              <button className="primary" onClick={() => runCustom(custom)}>
                {t('trend.query')}
              </button>
              {PRESETS.map((p) => (
                <button
                  key={p}
                  onClick={() => {
                    const r = presetRange(p, new Date());
                    setCustom(r);
                    runCustom(r);
                  }}
                >
                  {t(`trend.preset.${p}`)}
                </button>
              ))}
              {customError && <span className="trend-error" role="alert">{customError}</span>}
            </div>
          )}
          {demo && (
            <div className="trend-demo" data-testid="trend-demo">
              <strong>{t('trend.demo.mode')}</strong> {t('trend.demo.note')}
            </div>
          )}
          <div className="trend-body">
            <div className={`trend-panes panes-${panes}`}>
              {paneIndex.map((i) => {
                const mine = shownPens.filter((p, k) => penPane(p, k) === i);
                const y = yRanges[i];
                const num = (s: string) => (s.trim() === '' || s.trim() === 'auto' || !Number.isFinite(Number(s)) ? null : Number(s));
                return (
                  <section className="trend-pane" key={i} data-pane={i}>
                    <header>
                      <span className="trend-pane-title">
                        {mine.map((p) => (
                          <span key={p.id} className="trend-pane-pen" style={{ color: p.color }}>
                            {p.demo ? `${t('trend.demo.label')} ` : ''}
                            {p.name}
                          </span>
                        ))}
                      </span>
                      <label className="trend-inline">
                        {t('trend.yRange')}
                        <input className="trend-y" value={y.min} aria-label={`y-min-${i}`} onChange={(e) => setYRanges((ys) => ys.map((v, k) => (k === i ? { ...v, min: e.target.value } : v)))} />
                        ~
                        <input className="trend-y" value={y.max} aria-label={`y-max-${i}`} onChange={(e) => setYRanges((ys) => ys.map((v, k) => (k === i ? { ...v, max: e.target.value } : v)))} />
                      </label>
                      {!demo && (
                        <button className="trend-pane-add" onClick={() => setPicker(i)} title={t('trend.addChart')}>
                          +
                        </button>
                      )}
                    </header>
                    <ChartPane pens={mine} series={cleanSeries} range={range} yMin={num(y.min)} yMax={num(y.max)} zoom={zoom} onZoom={setZoom} theme={theme} demo={!!demo} />
                    {mine.length === 0 ? (
                      <div className="trend-empty">{t('trend.noPens')}</div>
                    ) : (
                      !demo && cleanSeries.times.length === 0 && <div className="trend-empty">{t('trend.noData')}</div>
                    )}
                  </section>
                );
              })}
            </div>
            {panelOpen && (
              <aside className="trend-panel" data-testid="trend-panel">
                <h3>{t('trend.panel')}</h3>
                {shownPens.map((p, k) => (
                  <div className={`trend-pen${p.visible ? '' : ' hidden'}`} key={p.id} data-pen={p.key}>
                    <div className="trend-pen-head">
                      <span className="trend-swatch" style={{ background: p.color }} />
                      <span className="trend-pen-name">
                        {p.demo && <span className="trend-demo-badge">{t('trend.demo.label')}</span>}
                        {p.name}
                        {p.unit ? ` (${p.unit})` : ''}
                      </span>
                    </div>
                    <div className="trend-pen-stats" data-testid={`stats-${p.key}`}>
                      <span>{t('trend.stat.min')} {fmt(stats[k]?.min)}</span>
                      <span>{t('trend.stat.max')} {fmt(stats[k]?.max)}</span>
                      <span>{t('trend.stat.avg')} {fmt(stats[k]?.avg)}</span>
                      <span>{t('trend.stat.current')} {fmt(stats[k]?.current)}</span>
                    </div>
                    {!p.demo && (
                      <div className="trend-pen-actions">
                        <button onClick={() => setPens((ps) => ps.map((x) => (x.id === p.id ? { ...x, visible: !x.visible } : x)))}>
                          {p.visible ? t('trend.pen.hide') : t('trend.pen.show')}
                        </button>
                        <label className="trend-inline">
                          {t('trend.pen.pane')}
                          <select
                            aria-label={`pane-of-${p.key}`}
                            value={penPane(p, k)}
                            onChange={(e) => setPens((ps) => ps.map((x) => (x.id === p.id ? { ...x, groupId: Number(e.target.value) } : x)))}
                          >
                            {paneIndex.map((i) => (
                              <option key={i} value={i}>
                                {i + 1}
                              </option>
                            ))}
                          </select>
                        </label>
                        <button onClick={() => setPens((ps) => ps.filter((x) => x.id !== p.id))}>{t('trend.pen.remove')}</button>
                      </div>
                    )}
                  </div>
                ))}
              </aside>
            )}
          </div>
        </>
      )}
      {picker !== null && <ModelPicker models={models} onDone={(c) => void addModels(c, picker)} />}
    </div>
  );
}

const fmt = (v: number | undefined) => (v === undefined ? '-' : Number.isInteger(v) ? String(v) : v.toFixed(2));

function ChartPane(props: {
  pens: Pen[];
  series: Series;
  range: TimeRange;
  yMin: number | null;
  yMax: number | null;
  zoom: { min: number; max: number } | null;
  onZoom: (z: { min: number; max: number } | null) => void;
  theme: string;
  demo: boolean;
}) {
  const host = useRef<HTMLDivElement>(null);
  const chart = useRef<TrendChart | null>(null);
  const onZoom = useRef(props.onZoom);
  onZoom.current = props.onZoom;

  useLayoutEffect(() => {
    const el = host.current!;
    const css = getComputedStyle(el);
    chart.current = new TrendChart(el, { axis: css.getPropertyValue('--text-muted').trim() || '#94a3b8', grid: css.getPropertyValue('--border').trim() || '#334155' }, (z) => onZoom.current(z));
    const ro = new ResizeObserver(() => {
      const r = el.getBoundingClientRect();
      chart.current?.resize(Math.max(100, r.width), Math.max(80, r.height));
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      chart.current?.destroy();
      chart.current = null;
    };
  }, [props.theme]);

  useLayoutEffect(() => {
    const el = host.current!;
    const r = el.getBoundingClientRect();
    chart.current?.update({ pens: props.pens, series: props.series, range: props.range, yMin: props.yMin, yMax: props.yMax, zoom: props.zoom }, Math.max(100, r.width), Math.max(80, r.height));
  }, [props.pens, props.series, props.range, props.yMin, props.yMax, props.zoom, props.theme]);

  return <div className={`trend-chart${props.demo ? ' demo' : ''}`} ref={host} data-testid="trend-chart" data-pens={props.pens.map((p) => p.key).join(',')} />;
}
