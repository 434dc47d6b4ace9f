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
        {live && <span data-testid="peak-remaining">남은 시간 {mmss(live.remainingSec)}</span>}
        {meterName && <span className="energy-note">{meterName}</span>}
      </div>
      {failed && <p className="field-error">통신 서비스에서 피크 상태를 읽지 못했습니다. 서비스가 꺼져 있거나, 이 기능이 없는 이전 버전일 수 있습니다.</p>}
      <div className="energy-cards">
        <Figure label="지금 전력" value={`${fixed(live?.nowKw)} kW`} note="최근 30초 평균" id="now" />
        <Figure label="이번 구간 평균 (지금까지)" value={`${fixed(live?.demandKw)} kW`} note={`값을 받은 시간 ${mmss(live?.coveredSec)} / 지난 시간 ${mmss(live?.elapsedSec)}`} id="demand" />
        <Figure label="구간 끝 예측" value={`${fixed(live?.predictedKw)} kW`} note="지금 전력이 유지된다고 볼 때" id="predicted" over={(live?.stage ?? 0) === 2} />
        <Figure
          label="한계 대비"
          value={typeof live?.ratio === 'number' ? `${fixed(live.ratio)}%` : '-'}
          note={`한계 ${fixed(status?.limitKw)}kW · 목표 ${fixed(status?.targetKw ?? cfg.targetKw)}kW`}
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
          <h3>오늘 구간별 평균 전력</h3>
          <span className="energy-note" data-testid="peak-day-headline">
            {dayHeadline(bars)}
          </span>
          {bars.length > 0 && <DayChart bars={bars} />}
        </section>
      </div>
      <div className="energy-row">
        <LoadsTable status={status} />
        <section className="energy-card">
          <h3>기록</h3>
          {events.length === 0 ? (
            <p className="energy-note">아직 기록이 없습니다. 단계가 바뀔 때마다 여기에 남습니다.</p>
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
      {props.edit ? <Settings meters={meters} onSaved={readStatus} /> : <p className="energy-note">편집 모드에서만 바꿀 수 있습니다</p>}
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
        axes: [axis(look, { values: (_u, v) => v.map((x) => `${x}분`) }), axis(look)],
        series: [
          { label: '분' },
          { label: '지금 전력', stroke: '#38bdf8', width: 2 },
          { label: '예측', stroke: '#f59e0b', width: 2, dash: [6, 4] },
          { label: `목표 ${fixed(target)}`, stroke: '#22c55e', width: 1 },
          { label: `한계 ${fixed(limit)}`, stroke: '#ef4444', width: 1, dash: [4, 4] },
        ],
      })}
    />
  );
}

function DayChart(props: { bars: ReturnType<typeof dayBars> }) {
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
            { label: '평균', fill: '#38bdf8', stroke: '#38bdf8', paths: barPaths(0.6, 0), points: { show: false } },
            { label: '한계 도달', fill: '#ef4444', stroke: '#ef4444', paths: barPaths(0.6, 0), points: { show: false } },
            { label: '한계', stroke: '#ef4444', width: 1, dash: [4, 4], points: { show: false } },
          ],
        };
      }}
    />
  );
}

function LoadsTable(props: { status: PeakStatus | null }) {
  const c = props.status?.control;
  const loads = c?.loads ?? [];
  return (
    <section className="energy-card">
      <h3>
        자동 차단 <span className="energy-note">{c?.enabled ? '켜짐' : '꺼짐 (감시만)'}</span>
      </h3>
      {loads.length === 0 ? (
        <p className="energy-note">차단할 설비가 없습니다. 위에서부터 차단하고, 마지막에 차단한 설비부터 되돌립니다.</p>
      ) : (
        <table className="energy-table" data-testid="peak-loads">
          <thead>
            <tr>
              <th>#</th>
              <th>설비 이름</th>
              <th>제어 태그</th>
              <th className="num">예상 절감 (kW)</th>
              <th className="num">지금 값</th>
              <th>상태</th>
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
        한계를 넘을 것으로 예측되면 목록의 위에서부터 차단하고, 예측이 한계 아래로 충분히 내려가면 마지막에 차단한 설비부터 되돌립니다. 최소 정지·최소 운전 시간은 지키며, 최대 차단 시간이 지나면 되돌립니다.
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
      setNote({ ok: true, text: '피크 설정을 저장했습니다.' });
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
        setNote({ ok: true, text: '피크 태그가 이미 모두 있습니다.' });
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
          피크 감시 사용
        </label>
        <label>
          수전 계량기 (건물 전체 합계를 재는 계량기)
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
          목표 전력 (kW)
          <input name="targetKw" type="number" min={0} value={Number.isFinite(form.targetKw) ? form.targetKw : ''} onChange={(e) => patch({ targetKw: numField(e.target.value) })} />
          {err('targetKw')}
        </label>
        <label>
          여유율 (%)
          <input name="marginPct" type="number" value={Number.isFinite(form.marginPct) ? form.marginPct : ''} onChange={(e) => patch({ marginPct: numField(e.target.value) })} />
          {err('marginPct')}
        </label>
        <label>
          주의 기준 (%)
          <input name="warnPct" type="number" value={Number.isFinite(form.warnPct) ? form.warnPct : ''} onChange={(e) => patch({ warnPct: numField(e.target.value) })} />
          {err('warnPct')}
        </label>
        <label className="check">
          <input type="checkbox" checked={form.useSliding} onChange={(e) => patch({ useSliding: e.target.checked })} />
          직전 15분 평균도 함께 보기
        </label>
        <label className="check">
          <input type="checkbox" checked={form.controlEnabled} onChange={(e) => patch({ controlEnabled: e.target.checked })} />
          자동 차단 사용
        </label>
      </div>
      <p className="energy-note" data-testid="peak-limit-text">
        {limitText(form)}
      </p>
      <h3>자동 차단 설정</h3>
      <datalist id="peak-control-tags">
        {choices.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name} ({c.type})
          </option>
        ))}
      </datalist>
      {form.loads.length === 0 ? (
        <p className="energy-note">차단할 설비가 없습니다. 설비를 추가하면 위에서부터 차단하고, 마지막에 차단한 설비부터 되돌립니다.</p>
      ) : (
        <div className="energy-scroll">
          <table className="energy-table" data-testid="peak-load-rows">
            <thead>
              <tr>
                <th>#</th>
                <th>설비 이름</th>
                <th>제어 태그</th>
                <th>쓸 값</th>
                <th>예상 절감 (kW)</th>
                <th>최소 정지 (분)</th>
                <th>최소 운전 (분)</th>
                <th>최대 차단 (분)</th>
                <th>허용</th>
                <th>동작</th>
                <th>적용 시간</th>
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
                        <option value="off">끄기</option>
                        <option value="setpoint">설정온도</option>
                        <option value="limit">인버터 상한</option>
                      </select>
                      {err(`loads.${i}.mode`)}
                    </td>
                    <td style={{ whiteSpace: 'nowrap' }}>
                      <input style={{ width: 60, minWidth: 60 }} placeholder="항상" value={l.activeFrom} onChange={(e) => patchLoad(i, { activeFrom: e.target.value })} />~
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
                      <button onClick={() => patch({ loads: form.loads.filter((_, j) => j !== i) })}>삭제</button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <div className="energy-actions">
        <button onClick={() => patch({ loads: [...form.loads, newLoad()] })}>+ 설비 추가</button>
        <button className="primary" disabled={busy} onClick={() => void save()}>
          {t('peak.save')}
        </button>
        <button onClick={() => void makeTags()}>경보·그래픽용 태그 만들기</button>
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
