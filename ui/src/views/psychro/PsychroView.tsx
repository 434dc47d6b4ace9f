// The psychrometric analyser: the air states of one air-handling unit on the
// chart, the coil's load and moisture, and the operating mode, from live tags
// or from seasonal presets.
import { useEffect, useMemo, useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useTagStore } from '../../live/tagStore';
import { useT } from '../../messages';
import {
  analyse,
  CHART,
  enthalpy,
  enthalpyLine,
  fromPx,
  humidityRatio,
  MODE_TEXT,
  PRESETS,
  relativeHumidity,
  resolveInputs,
  rhCurve,
  stateText,
  toPx,
  unitTags,
  type AirState,
  type Inputs,
  type PresetId,
  type UnitMap,
  type UnitTags,
} from './psychroLogic';
import { usePsychroStore } from './psychroStore';
import './psychro.css';
import '../../messages/psychro';

const MODE_COLOUR = { coolDehum: '#2563eb', heatHum: '#dc2626', sensibleHeat: '#ea580c', sensibleCool: '#0891b2', fan: '#64748b' } as const;
const POINT_COLOUR = { oa: '#f59e0b', ra: '#10b981', ma: '#a855f7', sa: '#3b82f6' } as const;

export function PsychroView() {
  const t = useT();
  const s = usePsychroStore();
  const values = useTagStore((st) => st.values);
  const [settings, setSettings] = useState(false);
  useEffect(() => {
    void usePsychroStore.getState().load();
  }, []);
  const unit = s.units[s.unitId];
  const { v, live } = useMemo(() => {
    if (s.simulation || !unit) return { v: s.sim, live: new Set<keyof Inputs>() };
    return resolveInputs(s.unitId, unit, values, s.sim);
  }, [s.simulation, s.unitId, unit, values, s.sim]);
  const a = useMemo(() => analyse(v, live), [v, live]);
  const c = a.coil;
  return (
    <div className="psy" data-testid="psychro" data-mode={c.mode} data-live={[...live].sort().join(',')}>
      <div className="psy-bar">
        <h3>{t('psychro.title')}</h3>
        <label>
          {t('psychro.unit')}
          <select value={s.unitId} onChange={(e) => s.choose(e.target.value)} data-testid="psy-unit">
            {Object.entries(s.units).map(([id, u]) => (
              <option key={id} value={id}>
                {u.name || id}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input type="checkbox" checked={s.simulation} onChange={(e) => s.setSimulation(e.target.checked)} />
          {t('psychro.simulation')}
        </label>
        {s.simulation && (
          <select value={s.preset} onChange={(e) => s.setPreset(e.target.value as PresetId)}>
            {(Object.keys(PRESETS) as PresetId[]).map((p) => (
              <option key={p} value={p}>
                {PRESETS[p].label}
              </option>
            ))}
          </select>
        )}
        <button onClick={() => setSettings(true)}>{t('psychro.settings')}</button>
      </div>
      <div className="psy-body">
        <Chart a={a} />
        <div className="psy-side">
          <div className="psy-mode" style={{ borderColor: MODE_COLOUR[c.mode] }} data-testid="psy-mode">
            <span>{t('psychro.mode')}</span>
            <strong style={{ color: MODE_COLOUR[c.mode] }}>{MODE_TEXT[c.mode]}</strong>
            <small>{t(`psychro.mode.${c.mode}.why`)}</small>
          </div>
          <div className="psy-figures" data-testid="psy-figures">
            <div>
              <span>{c.load >= 0 ? t('psychro.coolLoad') : t('psychro.heatLoad')}</span>
              <strong>{Math.abs(c.load).toFixed(1)} kW</strong>
            </div>
            <div>
              <span>{c.moisture >= 0 ? t('psychro.dehum') : t('psychro.hum')}</span>
              <strong>{Math.abs(c.moisture).toFixed(2)} kg/h</strong>
            </div>
            <p>
              {t('psychro.damper')} {v.damper.toFixed(0)}% · {t('psychro.airflow')} {Math.round(v.airflow).toLocaleString('ko-KR')} CMH
            </p>
            <p>
              {t('psychro.dh')} {c.dh.toFixed(2)} kJ/kg · {t('psychro.dx')} {c.dx.toFixed(3)} g/kg'
            </p>
          </div>
          <div className="psy-states">
            <span>{t('psychro.states')}</span>
            <ul data-testid="psy-states">
              {(['oa', 'ra', 'ma', 'sa'] as const).map((k) => (
                <li key={k} data-point={k}>
                  <i style={{ background: POINT_COLOUR[k] }} />
                  {t(`psychro.${k}`)} ({k.toUpperCase()}): {stateText(a[k])}
                  {!s.simulation && !isLive(k, live) && <em title={t('psychro.notLive')}> *</em>}
                </li>
              ))}
            </ul>
          </div>
          {s.simulation && <Tuning />}
        </div>
      </div>
      {settings && <UnitSettings onClose={() => setSettings(false)} />}
    </div>
  );
}

function isLive(k: 'oa' | 'ra' | 'ma' | 'sa', live: ReadonlySet<keyof Inputs>): boolean {
  if (k === 'ma') return live.has('maT') || (live.has('oaT') && live.has('raT') && live.has('damper'));
  return live.has(`${k}T` as keyof Inputs) && live.has(`${k}H` as keyof Inputs);
}

function Chart(props: { a: ReturnType<typeof analyse> }) {
  const t = useT();
  const [hover, setHover] = useState<{ t: number; x: number } | null>(null);
  const { a } = props;
  const w = CHART.width;
  const h = CHART.height;
  const sat = rhCurve(100);
  const satEnd = sat.slice(sat.lastIndexOf('L') + 1).split(',')[0];
  const [x0, y0] = toPx(CHART.tMin, 0);
  const [x1, yTop] = toPx(CHART.tMax, CHART.xMax);
  const tempLines = [];
  for (let tc = CHART.tMin; tc <= CHART.tMax; tc += 5) tempLines.push(tc);
  const xLines = [];
  for (let x = 0; x <= CHART.xMax; x += 2) xLines.push(x);
  const hLines = [];
  for (let hv = 0; hv <= 120; hv += 10) hLines.push(hv);
  const pt = (s: AirState) => toPx(s.t, s.x);
  const [oa, ra, ma, sa] = [pt(a.oa), pt(a.ra), pt(a.ma), pt(a.sa)];
  return (
    <div className="psy-chart-box">
      <svg
        className="psy-chart"
        viewBox={`0 0 ${w} ${h}`}
        width={w}
        height={h}
        data-testid="psy-chart"
        onMouseMove={(e) => {
          const r = (e.currentTarget as SVGSVGElement).getBoundingClientRect();
          setHover(fromPx(((e.clientX - r.left) / r.width) * w, ((e.clientY - r.top) / r.height) * h));
        }}
        onMouseLeave={() => setHover(null)}
      >
        <rect x={x0} y={yTop} width={x1 - x0} height={y0 - yTop} className="psy-plot" />
        <path d={`${sat} L${satEnd},${yTop} L${x0},${yTop} Z`} className="psy-shade" />
        {tempLines.map((tc) => {
          const [px] = toPx(tc, 0);
          return (
            <g key={`t${tc}`}>
              <line x1={px} x2={px} y1={yTop} y2={y0} className="psy-grid" />
              <text x={px} y={y0 + 16} className="psy-tick" textAnchor="middle">
                {tc}
              </text>
            </g>
          );
        })}
        {xLines.map((x) => {
          const [, py] = toPx(0, x);
          return (
            <g key={`x${x}`}>
              <line x1={x0} x2={x1} y1={py} y2={py} className="psy-grid" />
              <text x={x1 + 6} y={py + 4} className="psy-tick">
                {x}
              </text>
            </g>
          );
        })}
        {hLines.map((hv) => (
          <path key={`h${hv}`} d={enthalpyLine(hv)} className="psy-enthalpy" />
        ))}
        {[10, 20, 40, 60, 80].map((rh) => (
          <path key={`rh${rh}`} d={rhCurve(rh)} className="psy-rh" />
        ))}
        <path d={sat} className="psy-sat" />
        <text x={toPx(27, humidityRatio(27, 100))[0] - 6} y={toPx(27, humidityRatio(27, 100))[1] - 6} className="psy-label" textAnchor="end">
          {t('psychro.saturation')}
        </text>
        <text x={(x0 + x1) / 2} y={h - 8} className="psy-axis" textAnchor="middle">
          {t('psychro.axisT')}
        </text>
        <text x={w - 14} y={(y0 + yTop) / 2} className="psy-axis" textAnchor="middle" transform={`rotate(90 ${w - 14} ${(y0 + yTop) / 2})`}>
          {t('psychro.axisX')}
        </text>
        <line x1={oa[0]} y1={oa[1]} x2={ra[0]} y2={ra[1]} className="psy-process dashed" />
        <line x1={ma[0]} y1={ma[1]} x2={sa[0]} y2={sa[1]} className="psy-process" />
        {(['oa', 'ra', 'ma', 'sa'] as const).map((k) => {
          const [px, py] = pt(a[k]);
          return (
            <g key={k} data-point={k}>
              <circle cx={px} cy={py} r={7} fill={POINT_COLOUR[k]} className="psy-point" />
              <text x={px + 10} y={py - 8} className="psy-label">
                {k.toUpperCase()}
              </text>
            </g>
          );
        })}
      </svg>
      <div className="psy-pointer" data-testid="psy-pointer">
        <b>{t('psychro.pointer')}</b>
        {hover ? (
          <span>
            {t('psychro.dryBulb')} {hover.t.toFixed(1)}°C · {t('psychro.rh')} {relativeHumidity(hover.t, hover.x).toFixed(0)}% · {t('psychro.absHum')} {hover.x.toFixed(2)} g/kg' ·{' '}
            {t('psychro.enthalpy')} {enthalpy(hover.t, hover.x).toFixed(1)} kJ/kg
          </span>
        ) : (
          <span className="muted">{t('psychro.pointer.hint')}</span>
        )}
      </div>
    </div>
  );
}

function Tuning() {
  const s = usePsychroStore();
  const fields: [keyof Inputs, string][] = [
    ['oaT', 'OA °C'], ['oaH', 'OA %'], ['raT', 'RA °C'], ['raH', 'RA %'], ['saT', 'SA °C'], ['saH', 'SA %'], ['damper', 'Damper %'], ['airflow', 'CMH'],
  ];
  return (
    <div className="psy-tune">
      {fields.map(([k, label]) => (
        <label key={k}>
          {label}
          <input type="number" value={s.sim[k] ?? 0} onChange={(e) => s.tune(k, Number(e.target.value))} />
        </label>
      ))}
    </div>
  );
}

const TAG_FIELDS: [keyof Omit<UnitTags, 'name'>, string][] = [
  ['oaTemp', 'OA_Temp'], ['oaHum', 'OA_Hum'], ['raTemp', 'RA_Temp'], ['raHum', 'RA_Hum'], ['saTemp', 'SA_Temp'], ['saHum', 'SA_Hum'],
  ['maTemp', 'MA_Temp'], ['maHum', 'MA_Hum'], ['damper', 'OA_Damper'], ['airflow', 'Airflow'],
];

function UnitSettings(props: { onClose: () => void }) {
  const t = useT();
  const s = usePsychroStore();
  const [units, setUnits] = useState<UnitMap>(() => structuredClone(s.units));
  const [current, setCurrent] = useState(() => (units[s.unitId] ? s.unitId : Object.keys(units)[0] ?? ''));
  const [newId, setNewId] = useState('');
  const [newName, setNewName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const u = units[current];
  const edit = (patch: Partial<UnitTags>) => setUnits({ ...units, [current]: { ...u!, ...patch } });
  return (
    <DialogFrame title={t('psychro.settings.title')} onClose={props.onClose} width={760}>
      <div className="psy-settings">
        <div className="psy-units">
          <ul>
            {Object.keys(units).map((id) => (
              <li key={id} className={id === current ? 'active' : ''} onClick={() => setCurrent(id)}>
                {id}
              </li>
            ))}
          </ul>
          <input placeholder={t('psychro.settings.newId')} value={newId} onChange={(e) => setNewId(e.target.value)} />
          <input placeholder={t('psychro.settings.newName')} value={newName} onChange={(e) => setNewName(e.target.value)} />
          <button
            disabled={!newId.trim() || !!units[newId.trim()]}
            onClick={() => {
              const id = newId.trim();
              setUnits({ ...units, [id]: unitTags(id, newName.trim() || id, true) });
              setCurrent(id);
              setNewId('');
              setNewName('');
            }}
          >
            {t('psychro.settings.add')}
          </button>
        </div>
        {u && (
          <div className="psy-unit-form">
            <label>
              {t('psychro.settings.name')}
              <input value={u.name} onChange={(e) => edit({ name: e.target.value })} />
            </label>
            <datalist id="psy-tag-ids">
              {s.tagIds.map((id) => (
                <option key={id} value={id} />
              ))}
            </datalist>
            {TAG_FIELDS.map(([f, point]) => (
              <label key={f}>
                {point}
                <input list="psy-tag-ids" value={u[f] ?? ''} onChange={(e) => edit({ [f]: e.target.value })} />
                <button title={t('psychro.settings.none')} onClick={() => edit({ [f]: '' })}>
                  ✕
                </button>
              </label>
            ))}
            <button
              className="danger"
              onClick={() => {
                if (!window.confirm(t('psychro.settings.confirmDelete', current))) return;
                const next = { ...units };
                delete next[current];
                setUnits(next);
                setCurrent(Object.keys(next)[0] ?? '');
              }}
            >
              {t('psychro.settings.delete')}
            </button>
          </div>
        )}
      </div>
      {error && <p className="psy-error">{error}</p>}
      <div className="dialog-buttons">
        <button
          onClick={async () => {
            const why = await s.saveUnits(units);
            if (why) setError(t(why));
            else props.onClose();
          }}
        >
          {t('psychro.settings.save')}
        </button>
        <button onClick={props.onClose}>{t('psychro.settings.cancel')}</button>
      </div>
    </DialogFrame>
  );
}
