// The peak demand view: what the server's peak controller sees and does now
// (power, window average, prediction against the limit, stage, loads), the
// day's finished windows and the stage log; in edit mode its settings and
// the virtual tags through which alarms and pages follow it.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type uPlot from 'uplot';
import {
  getEnergySummary,
  getPeakBlocks,
  getPeakConfig,
  getPeakEvents,
  getPeakStatus,
  savePeakConfig,
  type PeakBlock,
  type PeakConfig,
  type PeakEvent,
  type PeakLoad,
  type PeakStatus,
} from '../../api/energy';
import { createTags, getAllTags, type TagMap } from '../../api/tags';
import { useT } from '../../messages';
import { Chart, axis, barPaths } from '../energy/Chart';
import { fixed, hhmm, mmss } from '../energy/numbers';
import '../energy/energy.css';
import {
  chartTop,
  checkConfig,
  configOf,
  controlChoices,
  controlTagMark,
  dayBars,
  dayHeadline,
  fieldOfRefusal,
  limitText,
  loadStateText,
  missingPeakTags,
  moveLoad,
  newLoad,
  stageText,
  typedTags,
  type ConfigErrors,
} from './peakLogic';
import '../../messages/energy';

function usePoll(fn: () => void, ms: number) {
  useEffect(() => {
    fn();
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  }, [fn, ms]);
}

export function PeakView(props: { edit: boolean }) {
  const t = useT();
  const [status, setStatus] = useState<PeakStatus | null>(null);
  const [failed, setFailed] = useState(false);
  const [blocks, setBlocks] = useState<PeakBlock[]>([]);
  const [events, setEvents] = useState<PeakEvent[]>([]);
  const [meters, setMeters] = useState<Array<{ key: string; name: string }> | null>(null);

  const readStatus = useCallback(() => {
    void getPeakStatus().then(
      (s) => {
        setStatus(s);
        setFailed(false);
      },
      () => setFailed(true),
    );
  }, []);
  const readDay = useCallback(() => {
    void getPeakBlocks().then((r) => setBlocks(r.blocks ?? []), () => undefined);
    void getPeakEvents().then((r) => setEvents(r.events ?? []), () => undefined);
  }, []);
  usePoll(readStatus, 2000);
  usePoll(readDay, 20000);
  useEffect(() => {
    void getEnergySummary().then(
      (s) => setMeters(Object.entries(s.meters ?? {}).map(([key, m]) => ({ key, name: m.name || key }))),
      () => setMeters(null),
    );
  }, []);

  const cfg = configOf(status?.config);
  const live = status?.live ?? null;
  const meterName = meters?.find((m) => m.key === cfg.mainMeter)?.name ?? cfg.mainMeter;
  const stage = stageText(status, cfg.enabled);
  const bars = useMemo(() => dayBars(blocks, status?.windowStart), [blocks, status?.windowStart]);

  return (
    <div className="energy-view peak-view" data-testid="peak-view">
      <div className="energy-head">
        <h2>{t('menu.title.peak')}</h2>
        <span className={`energy-stage s${live?.stage ?? 'x'}`} data-testid="peak-stage">
          {stage}
        </span>
        {status?.windowStart && <span>{t('peak.window', hhmm(status.windowStart))}</span>}
        {live && <span data-testid="peak-remaining">{t('peak.remaining', mmss(live.remainingSec))}</span>}
        {meterName && <span className="energy-note">{meterName}</span>}
      </div>
      {failed && <p className="field-error">{t('peak.failed')}</p>}
      <div className="energy-cards">
        <Figure label={t('peak.card.now')} value={`${fixed(live?.nowKw)} kW`} note={t('peak.card.nowNote')} id="now" />
        <Figure label={t('peak.card.demand')} value={`${fixed(live?.demandKw)} kW`} note={t('peak.card.demandNote', mmss(live?.coveredSec), mmss(live?.elapsedSec))} id="demand" />
        <Figure label={t('peak.card.predicted')} value={`${fixed(live?.predictedKw)} kW`} note={t('peak.card.predictedNote')} id="predicted" over={(live?.stage ?? 0) === 2} />
        <Figure
          label={t('peak.card.ratio')}
          value={typeof live?.ratio === 'number' ? `${fixed(live.ratio)}%` : '-'}
          note={t('peak.card.ratioNote', fixed(status?.limitKw), fixed(status?.targetKw ?? cfg.targetKw))}
          id="ratio"
          over={(live?.ratio ?? 0) >= 100}
        />
      </div>
      <div className="energy-row">
        <section className="energy-card">
          <h3>{t('peak.windowChart')}</h3>
          <WindowChart status={status} />
        </section>
        <section className="energy-card">
          <h3>{t('peak.day.title')}</h3>
          <span className="energy-note" data-testid="peak-day-headline">
            {dayHeadline(bars)}
          </span>
          {bars.length > 0 && <DayChart bars={bars} />}
        </section>
      </div>
      <div className="energy-row">
        <LoadsTable status={status} />
        <section className="energy-card">
          <h3>{t('peak.log')}</h3>
          {events.length === 0 ? (
            <p className="energy-note">{t('peak.logEmpty')}</p>
          ) : (
            <div className="energy-scroll" style={{ maxHeight: 240 }}>
              <table className="energy-table" data-testid="peak-log">
                <tbody>
                  {events.map((e, i) => (
                    <tr key={`${e.time}-${i}`} data-kind={e.kind}>
                      <td className="mono">{e.time}</td>
                      <td>{e.message}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </section>
      </div>
      {props.edit ? <Settings meters={meters} onSaved={readStatus} /> : <p className="energy-note">{t('peak.editOnly')}</p>}
    </div>
  );
}

function Figure(props: { label: string; value: string; note: string; id: string; over?: boolean }) {
  return (
    <div className="energy-figure" data-card={props.id}>
      <span>{props.label}</span>
      <strong className={props.over ? 'over' : undefined}>{props.value}</strong>
      <span>{props.note}</span>
    </div>
  );
}

function WindowChart(props: { status: PeakStatus | null }) {
  const t = useT();
  const series = useMemo(() => props.status?.series ?? [], [props.status?.series]);
  const target = props.status?.targetKw ?? 0;
  const limit = props.status?.limitKw ?? 0;
  const top = chartTop(target, series);
  const data = useMemo<uPlot.AlignedData>(() => {
    // The window's two ends carry only the target and limit lines, so they span the whole chart.
    const pts = [{ x: 0, kw: null, predicted: null }, ...series.map((p, i) => ({ x: typeof p.t === 'number' ? p.t / 60 : i * (5 / 60), kw: p.kw ?? null, predicted: p.predicted ?? null })), { x: 15, kw: null, predicted: null }];
    const line = (v: number) => pts.map(() => (v > 0 ? v : null));
    return [pts.map((p) => p.x), pts.map((p) => p.kw), pts.map((p) => p.predicted), line(target), line(limit)];
  }, [series, target, limit]);
  return (
    <Chart
      testId="peak-window-chart"
      height={230}
      optionsKey={`${fixed(target)}|${fixed(limit)}|${Math.round(top)}`}
      data={data}
      options={(look) => ({
        scales: { x: { time: false, range: [0, 15] }, y: { range: [0, top] } },
        axes: [axis(look, { values: (_u, v) => v.map((x) => t('peak.minute', x)) }), axis(look)],
        series: [
          { label: t('peak.chart.x') },
          { label: t('peak.card.now'), stroke: '#38bdf8', width: 2, points: { show: false } },
          { label: t('peak.chart.predicted'), stroke: '#f59e0b', width: 2, dash: [6, 4], points: { show: false } },
          { label: t('peak.chart.target', fixed(target)), stroke: '#22c55e', width: 1, points: { show: false } },
          { label: t('peak.chart.limit', fixed(limit)), stroke: '#ef4444', width: 1, dash: [4, 4], points: { show: false } },
        ],
      })}
    />
  );
}

function DayChart(props: { bars: ReturnType<typeof dayBars> }) {
  const t = useT();
  const { bars } = props;
  const data = useMemo<uPlot.AlignedData>(
    () => [bars.map((_, i) => i), bars.map((b) => (b.over ? null : b.kw)), bars.map((b) => (b.over ? b.kw : null)), bars.map((b) => (b.limit > 0 ? b.limit : null))],
    [bars],
  );
  const labels = bars.map((b) => b.label).join(',');
  return (
    <Chart
      testId="peak-day-chart"
      height={200}
      optionsKey={labels}
      data={data}
      options={(look) => {
        return {
          scales: { x: { time: false, range: [-0.6, bars.length - 0.4] }, y: { range: (_u, _min, max) => [0, Math.max(1, max * 1.1)] } },
          axes: [axis(look, { values: (_u, v) => v.map((i) => bars[i]?.label ?? ''), space: 40 }), axis(look)],
          series: [
            {},
            { label: t('peak.chart.avg'), fill: '#38bdf8', stroke: '#38bdf8', paths: barPaths(0.6, 0), points: { show: false } },
            { label: t('peak.chart.reached'), fill: '#ef4444', stroke: '#ef4444', paths: barPaths(0.6, 0), points: { show: false } },
            { label: t('peak.chart.limitLine'), stroke: '#ef4444', width: 1, dash: [4, 4], points: { show: false } },
          ],
        };
      }}
    />
  );
}

function LoadsTable(props: { status: PeakStatus | null }) {
  const t = useT();
  const c = props.status?.control;
  const loads = c?.loads ?? [];
  return (
    <section className="energy-card">
      <h3>
        {t('peak.loads')} <span className="energy-note">{c?.enabled ? t('peak.loads.on') : t('peak.loads.off')}</span>
      </h3>
      {loads.length === 0 ? (
        <p className="energy-note">{t('peak.loads.none')}</p>
      ) : (
        <table className="energy-table" data-testid="peak-loads">
          <thead>
            <tr>
              <th>#</th>
              <th>{t('meter.name')}</th>
              <th>{t('peak.col.tag')}</th>
              <th className="num">{t('peak.col.kw')}</th>
              <th className="num">{t('peak.col.value')}</th>
              <th>{t('dash.col.state')}</th>
            </tr>
          </thead>
          <tbody>
            {loads.map((l, i) => {
              const state = (l as { status?: string }).status ?? l.state;
              return (
                <tr key={l.id ?? i} data-load={l.id} data-state={state}>
                  <td>{i + 1}</td>
                  <td>{l.name}</td>
                  <td className="mono">{l.tagId}</td>
                  <td className="num">{fixed(l.kw)}</td>
                  <td className="num">{l.value === null || l.value === undefined ? '-' : String(l.value)}</td>
                  <td>{loadStateText(state, l.detail)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <p className="energy-note">
        {t('peak.loads.help')}
      </p>
    </section>
  );
}

function Settings(props: { meters: Array<{ key: string; name: string }> | null; onSaved: () => void }) {
  const t = useT();
  const [form, setForm] = useState<PeakConfig | null>(null);
  const [tags, setTags] = useState<TagMap | null>(null);
  const [errors, setErrors] = useState<ConfigErrors>({});
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void getPeakConfig().then((r) => setForm(configOf(r.config)), () => setForm(configOf({})));
    void getAllTags().then(setTags, () => setTags(null));
  }, []);
  const all = useMemo(() => (tags ? typedTags(tags) : null), [tags]);
  const choices = useMemo(() => (all ? controlChoices(all) : []), [all]);
  if (!form) return null;

  const patch = (p: Partial<PeakConfig>) => {
    setForm({ ...form, ...p });
    setNote(null);
  };
  const patchLoad = (i: number, p: Partial<PeakLoad>) => patch({ loads: form.loads.map((l, j) => (j === i ? { ...l, ...p } : l)) });
  const numField = (v: string) => (v.trim() === '' ? NaN : Number(v));
  const err = (f: string) =>
    errors[f] ? (
      <span className="field-error" data-error-for={f}>
        {errors[f]}
      </span>
    ) : null;

  const save = async () => {
    const e = checkConfig(form, props.meters?.map((m) => m.key) ?? null);
    setErrors(e);
    if (Object.keys(e).length > 0) {
      setNote({ ok: false, text: `${t('energy.saveFailed')}: ${Object.values(e)[0]}` });
      return;
    }
    setBusy(true);
    try {
      const r = await savePeakConfig(form);
      setForm(configOf(r.config ?? form));
      setNote({ ok: true, text: t('peak.saved') });
      props.onSaved();
    } catch (err2) {
      const msg = err2 instanceof Error ? err2.message : String(err2);
      // Nothing was stored: the edits stay for the user to mend.
      setErrors({ [fieldOfRefusal(msg, form)]: msg });
      setNote({ ok: false, text: `${t('energy.saveFailed')}: ${msg}` });
    } finally {
      setBusy(false);
    }
  };

  const makeTags = async () => {
    try {
      const fresh = await getAllTags();
      const missing = missingPeakTags(fresh);
      if (missing.length === 0) {
        setNote({ ok: true, text: t('peak.tagsExist') });
        return;
      }
      await createTags(missing);
      window.dispatchEvent(new Event('ai-studio-tags-added'));
      window.dispatchEvent(new Event('refresh-tags'));
      setTags(await getAllTags().catch(() => fresh));
      setNote({ ok: true, text: t('peak.tagsMade', missing.length) });
    } catch (e) {
      setNote({ ok: false, text: `${t('energy.saveFailed')}: ${e instanceof Error ? e.message : String(e)}` });
    }
  };

  return (
    <section
      className="energy-card"
      data-testid="peak-settings"
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
          e.preventDefault();
          void save();
        }
      }}
    >
      <h3>{t('peak.settings')}</h3>
      <div className="energy-form">
        <label className="check">
          <input type="checkbox" checked={form.enabled} onChange={(e) => patch({ enabled: e.target.checked })} />
          {t('peak.f.enabled')}
        </label>
        <label>
          {t('peak.f.mainMeter')}
          <select name="mainMeter" value={form.mainMeter} onChange={(e) => patch({ mainMeter: e.target.value })}>
            <option value="">-</option>
            {form.mainMeter && !props.meters?.some((m) => m.key === form.mainMeter) && <option value={form.mainMeter}>{form.mainMeter}</option>}
            {(props.meters ?? []).map((m) => (
              <option key={m.key} value={m.key}>
                {m.name} ({m.key})
              </option>
            ))}
          </select>
          {err('mainMeter')}
        </label>
        <label>
          {t('peak.f.targetKw')}
          <input name="targetKw" type="number" min={0} value={Number.isFinite(form.targetKw) ? form.targetKw : ''} onChange={(e) => patch({ targetKw: numField(e.target.value) })} />
          {err('targetKw')}
        </label>
        <label>
          {t('peak.f.marginPct')}
          <input name="marginPct" type="number" value={Number.isFinite(form.marginPct) ? form.marginPct : ''} onChange={(e) => patch({ marginPct: numField(e.target.value) })} />
          {err('marginPct')}
        </label>
        <label>
          {t('peak.f.warnPct')}
          <input name="warnPct" type="number" value={Number.isFinite(form.warnPct) ? form.warnPct : ''} onChange={(e) => patch({ warnPct: numField(e.target.value) })} />
          {err('warnPct')}
        </label>
        <label className="check">
          <input type="checkbox" checked={form.useSliding} onChange={(e) => patch({ useSliding: e.target.checked })} />
          {t('peak.f.useSliding')}
        </label>
        <label className="check">
          <input type="checkbox" checked={form.controlEnabled} onChange={(e) => patch({ controlEnabled: e.target.checked })} />
          {t('peak.f.controlEnabled')}
        </label>
      </div>
      <p className="energy-note" data-testid="peak-limit-text">
        {limitText(form)}
      </p>
      <h3>{t('peak.f.loads')}</h3>
      <datalist id="peak-control-tags">
        {choices.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name} ({c.type})
          </option>
        ))}
      </datalist>
      {form.loads.length === 0 ? (
        <p className="energy-note">{t('peak.f.noLoads')}</p>
      ) : (
        <div className="energy-scroll">
          <table className="energy-table" data-testid="peak-load-rows">
            <thead>
              <tr>
                <th>#</th>
                <th>{t('meter.name')}</th>
                <th>{t('peak.col.tag')}</th>
                <th>{t('peak.col.shedValue')}</th>
                <th>{t('peak.col.kw')}</th>
                <th>{t('peak.col.minOff')}</th>
                <th>{t('peak.col.minOn')}</th>
                <th>{t('peak.col.maxOff')}</th>
                <th>{t('peak.col.enabled')}</th>
                <th>{t('peak.col.mode')}</th>
                <th>{t('peak.col.active')}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {form.loads.map((l, i) => {
                const mark = controlTagMark(l.tagId, all);
                return (
                  <tr key={l.id} data-row={i}>
                    <td>{i + 1}</td>
                    <td>
                      <input name={`load${i}.name`} value={l.name} onChange={(e) => patchLoad(i, { name: e.target.value })} />
                      {err(`loads.${i}.name`)}
                    </td>
                    <td>
                      <input name={`load${i}.tagId`} list="peak-control-tags" value={l.tagId} onChange={(e) => patchLoad(i, { tagId: e.target.value })} />
                      {mark && (
                        <span className="field-error" data-mark-for={`loads.${i}.tagId`}>
                          {mark}
                        </span>
                      )}
                      {err(`loads.${i}.tagId`)}
                    </td>
                    <td>
                      <input name={`load${i}.shedValue`} type="number" value={l.shedValue} onChange={(e) => patchLoad(i, { shedValue: numField(e.target.value) })} />
                      {err(`loads.${i}.shedValue`)}
                    </td>
                    <td>
                      <input name={`load${i}.kw`} type="number" value={l.kw} onChange={(e) => patchLoad(i, { kw: numField(e.target.value) })} />
                      {err(`loads.${i}.kw`)}
                    </td>
                    <td>
                      <input type="number" value={l.minOffSec / 60} onChange={(e) => patchLoad(i, { minOffSec: Math.round(numField(e.target.value) * 60) })} />
                      {err(`loads.${i}.minOffSec`)}
                    </td>
                    <td>
                      <input type="number" value={l.minOnSec / 60} onChange={(e) => patchLoad(i, { minOnSec: Math.round(numField(e.target.value) * 60) })} />
                    </td>
                    <td>
                      <input type="number" value={l.maxOffSec / 60} onChange={(e) => patchLoad(i, { maxOffSec: Math.round(numField(e.target.value) * 60) })} />
                    </td>
                    <td>
                      <input type="checkbox" checked={l.enabled} onChange={(e) => patchLoad(i, { enabled: e.target.checked })} />
                    </td>
                    <td>
                      <select value={l.mode} onChange={(e) => patchLoad(i, { mode: e.target.value as PeakLoad['mode'] })}>
                        <option value="off">{t('peak.mode.off')}</option>
                        <option value="setpoint">{t('peak.mode.setpoint')}</option>
                        <option value="limit">{t('peak.mode.limit')}</option>
                      </select>
                      {err(`loads.${i}.mode`)}
                    </td>
                    <td style={{ whiteSpace: 'nowrap' }}>
                      <input style={{ width: 60, minWidth: 60 }} placeholder={t('peak.always')} value={l.activeFrom} onChange={(e) => patchLoad(i, { activeFrom: e.target.value })} />~
                      <input style={{ width: 60, minWidth: 60 }} value={l.activeTo} onChange={(e) => patchLoad(i, { activeTo: e.target.value })} />
                      {err(`loads.${i}.active`)}
                    </td>
                    <td style={{ whiteSpace: 'nowrap' }}>
                      <button aria-label={`${i + 1} ▲`} onClick={() => patch({ loads: moveLoad(form.loads, i, -1) })}>
                        ▲
                      </button>
                      <button aria-label={`${i + 1} ▼`} onClick={() => patch({ loads: moveLoad(form.loads, i, 1) })}>
                        ▼
                      </button>
                      <button onClick={() => patch({ loads: form.loads.filter((_, j) => j !== i) })}>{t('peak.delete')}</button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <div className="energy-actions">
        <button onClick={() => patch({ loads: [...form.loads, newLoad()] })}>{t('peak.add')}</button>
        <button className="primary" disabled={busy} onClick={() => void save()}>
          {t('peak.save')}
        </button>
        <button onClick={() => void makeTags()}>{t('peak.makeTags')}</button>
      </div>
      {err('form')}
      {note && (
        <p className={note.ok ? 'energy-ok' : 'field-error'} role="status">
          {note.text}
        </p>
      )}
    </section>
  );
}
