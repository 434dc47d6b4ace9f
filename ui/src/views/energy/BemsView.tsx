// The building energy dashboard: this month's usage, cost and emissions
// against the targets, the power now, the monthly usage of this year and
// last, usage by category, and the basis of the figures. Also shown as its
// own pop-out window.
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import type uPlot from 'uplot';
import { getBemsDashboard, saveBemsSettings, type BemsData } from '../../api/energy';
import { useT, type MessageKey } from '../../messages';
import { Chart, axis, barPaths } from './Chart';
import { CATEGORY_NAMES, DASH_CATEGORIES, bemsSettingsOf, costNote, monthlySeries, targetBadge } from './energyLogic';
import { fixed, num } from './numbers';
import './energy.css';
import '../../messages/energy';
import '../../messages/trend';

const REFRESH_MS = 10000;

export function BemsView() {
  const [data, setData] = useState<BemsData | null>(null);
  const [failed, setFailed] = useState(false);
  const read = useCallback(() => {
    void getBemsDashboard().then(
      (r) => {
        setData(r.data ?? {});
        setFailed(false);
      },
      () => setFailed(true),
    );
  }, []);
  useEffect(() => {
    read();
    const id = setInterval(read, REFRESH_MS);
    return () => clearInterval(id);
  }, [read]);
  return <BemsBoard data={data} failed={failed} onSettings={read} />;
}

/** The board for given figures (the benchmark draws it without a server). */
export const BemsBoard = memo(function BemsBoard(props: { data: BemsData | null; failed: boolean; onSettings: () => void }) {
  const t = useT();
  const d = props.data;
  const [editing, setEditing] = useState(false);
  return (
    <div className="energy-view bems-view" data-testid="bems">
      <div className="energy-head">
        <h2>{t('menu.title.bems')}</h2>
        <div className="energy-actions no-print">
          <button onClick={() => setEditing(!editing)}>{t('bems.settings')}</button>
          <button onClick={() => window.print()}>{t('bems.pdf')}</button>
        </div>
      </div>
      {props.failed && (
        <p className="field-error">
          {t('bems.failed')} {d ? t('bems.lastValues') : t('bems.checkServer')}
        </p>
      )}
      {editing && <BemsSettings data={d} onSaved={props.onSettings} />}
      {d && <BemsFigures d={d} />}
    </div>
  );
});

function BemsFigures(props: { d: BemsData }) {
  const { d } = props;
  const t = useT();
  const usage = targetBadge(d.monthKwh, d.targetKwh);
  const budget = typeof d.cost === 'number' ? targetBadge(d.cost, d.targetCost, 'budget') : null;
  const cat = d.categoryKwh ?? {};
  const catMax = Math.max(1, ...DASH_CATEGORIES.map((k) => Number(cat[k]) || 0));
  return (
    <>
      <div className="energy-cards bems-cards">
        <div className="energy-figure" data-card="month">
          <span>{t('bems.card.month')}</span>
          <strong>{num(d.monthKwh)} kWh</strong>
          {usage && (
            <span className={usage.over ? 'over' : undefined} data-testid="bems-usage-badge" data-over={usage.over}>
              {usage.text}
            </span>
          )}
          <span>
            {t('bems.today', num(d.todayKwh), num(d.targetKwh))}
          </span>
        </div>
        <div className="energy-figure" data-card="cost">
          <span>{t('bems.card.cost')}</span>
          <strong>{typeof d.cost === 'number' ? `₩${num(d.cost, 0)}` : '-'}</strong>
          {budget && <span className={budget.over ? 'over' : undefined}>{budget.text}</span>}
          <span>{costNote(d)}</span>
        </div>
        <div className="energy-figure" data-card="co2">
          <span>{t('bems.card.co2')}</span>
          <strong>{fixed(d.co2Ton, 3)}</strong>
          <span>{t('bems.toe', fixed(d.toe, 3))}</span>
        </div>
        <div className="energy-figure" data-card="now">
          <span>{t('bems.card.now')}</span>
          <strong>{num(d.currentKw)} kW</strong>
        </div>
      </div>
      <div className="energy-row">
        <section className="energy-card">
          <h3>{t('bems.monthly')}</h3>
          <MonthlyChart d={d} />
        </section>
        <section className="energy-card">
          <h3>{t('bems.categories')}</h3>
          <div className="energy-bars" data-testid="bems-categories">
            {DASH_CATEGORIES.map((k) => (
              <div key={k} className="energy-bar" data-category={k}>
                <span>{t(CATEGORY_NAMES[k])}</span>
                <div className="track">
                  <div className="fill" style={{ width: `${((Number(cat[k]) || 0) / catMax) * 100}%` }} />
                </div>
                <span className="num">{num(cat[k])} kWh</span>
              </div>
            ))}
          </div>
        </section>
      </div>
      <section className="energy-card">
        <h3>{t('bems.basis')}</h3>
        <p className="energy-note" data-testid="bems-basis">
          {t('bems.basisText', num(d.meterCount ?? 0, 0), d.hasFlagged ? t('bems.flagged') : t('bems.notFlagged'), num(d.uncountedTags ?? 0, 0), d.co2TonPerMwh ?? '-', d.toePerMwh ?? '-')}
        </p>
      </section>
    </>
  );
}

function MonthlyChart(props: { d: BemsData }) {
  const t = useT();
  const month0 = new Date().getMonth();
  const s = useMemo(() => monthlySeries(props.d, month0), [props.d, month0]);
  const data = useMemo<uPlot.AlignedData>(() => [s.months, s.thisYear, s.lastYear], [s]);
  return (
    <Chart
      testId="bems-monthly"
      height={220}
      optionsKey="monthly"
      data={data}
      options={(look) => ({
        scales: { x: { time: false, range: [0.4, 12.6] }, y: { range: (_u, _min, max) => [0, Math.max(1, (max || 0) * 1.1)] } },
        axes: [axis(look, { values: (_u, v) => v.map((m) => (Number.isInteger(m) ? t('bems.monthTick', m) : '')) }), axis(look)],
        series: [
          { label: t('report.month') },
          { label: t('bems.thisYear'), fill: '#38bdf8', stroke: '#38bdf8', paths: barPaths(0.35, -0.2), points: { show: false } },
          { label: t('bems.lastYear'), fill: '#94a3b8', stroke: '#94a3b8', paths: barPaths(0.35, 0.2), points: { show: false } },
        ],
      })}
    />
  );
}

function BemsSettings(props: { data: BemsData | null; onSaved: () => void }) {
  const t = useT();
  const d = props.data;
  const [f, setF] = useState({
    target_power: d?.targetKwh ? String(d.targetKwh) : '',
    target_cost: d?.targetCost ? String(d.targetCost) : '',
    unit_price: d?.unitPrice ? String(d.unitPrice) : '',
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const save = async () => {
    const { values, errors: e } = bemsSettingsOf(f);
    setErrors(e);
    if (Object.keys(e).length > 0) return;
    try {
      await saveBemsSettings(values);
      setNote({ ok: true, text: t('bems.saved') });
      props.onSaved();
    } catch (err) {
      const msg = err instanceof Error ? err.message : String(err);
      // The server names the refused value by its key.
      const field = (['target_power', 'target_cost', 'unit_price'] as const).find((k) => msg.startsWith(`${k}:`));
      setErrors(field ? { [field]: msg } : {});
      setNote({ ok: false, text: msg });
    }
  };
  return (
    <section className="energy-card no-print" data-testid="bems-settings">
      <div className="energy-form">
        {(['target_power', 'target_cost', 'unit_price'] as const).map((k) => (
          <label key={k}>
            {t(LABELS[k])}
            <input name={k} value={f[k]} onChange={(e) => setF({ ...f, [k]: e.target.value })} />
            {errors[k] && <span className="field-error">{errors[k]}</span>}
          </label>
        ))}
      </div>
      <div className="energy-actions">
        <button className="primary" onClick={() => void save()}>
          {t('energy.save')}
        </button>
      </div>
      {note && <p className={note.ok ? 'energy-ok' : 'field-error'}>{note.text}</p>}
    </section>
  );
}

const LABELS: Readonly<Record<'target_power' | 'target_cost' | 'unit_price', MessageKey>> = {
  target_power: 'bems.targetPower',
  target_cost: 'bems.targetCost',
  unit_price: 'bems.unitPrice',
};
