// Power meter registration: a Modbus power meter becomes its set of tags in
// one step, the meters go to energy management, and the registered meters
// are listed with their live values.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { getConfigs } from '../../api/configs';
import { getEnergySummary, saveEnergyMeters, type SummaryMeter } from '../../api/energy';
import { startNativeEngine } from '../../api/modbus';
import { createTags, getAllTags, getTagCache, type TagMap } from '../../api/tags';
import { useT, type MessageKey } from '../../messages';
import { num } from '../energy/numbers';
import '../energy/energy.css';
import {
  CATEGORIES,
  MODELS,
  checkForm,
  generateTags,
  metersOfForm,
  newCircuits,
  newForm,
  portChoices,
  ratioMismatch,
  registeredMeters,
  type Circuit,
  type FieldErrors,
  type MeterForm,
  type ModelId,
  type PortChoice,
} from './meterLogic';
import '../../messages/energy';

type Note = { ok: boolean; text: string } | null;

function FieldError(props: { e?: string; field: string }) {
  return props.e ? (
    <span className="field-error" data-error-for={props.field}>
      {props.e}
    </span>
  ) : null;
}

export function PowerMeterView() {
  const t = useT();
  const [form, setForm] = useState<MeterForm>(() => newForm(''));
  const [ports, setPorts] = useState<PortChoice[]>([]);
  const [tags, setTags] = useState<TagMap | null>(null);
  const [tagsFailed, setTagsFailed] = useState(false);
  // Errors show from the first attempt to create on, and follow the edits after it.
  const [tried, setTried] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const [busy, setBusy] = useState(false);
  const [values, setValues] = useState<Record<string, unknown>>({});
  const [summary, setSummary] = useState<Record<string, SummaryMeter>>({});
  const [groups, setGroups] = useState<Record<string, { system: string; zone: string }>>({});

  const readTags = useCallback(async () => {
    try {
      setTags(await getAllTags());
      setTagsFailed(false);
    } catch {
      setTagsFailed(true);
    }
  }, []);

  useEffect(() => {
    void getConfigs().then((c) => setPorts(portChoices(c)), () => setPorts([]));
    void readTags();
  }, [readTags]);

  const meters = useMemo(() => (tags ? registeredMeters(tags) : []), [tags]);
  const hasMeters = meters.length > 0;

  useEffect(() => {
    if (!hasMeters) return;
    let live = true;
    const cache = () => void getTagCache().then((c) => live && c.values && setValues(c.values));
    const sum = () => void getEnergySummary().then((s) => live && setSummary(s.meters ?? {}), () => undefined);
    cache();
    sum();
    const a = setInterval(cache, 3000);
    const b = setInterval(sum, 30000);
    return () => {
      live = false;
      clearInterval(a);
      clearInterval(b);
    };
  }, [hasMeters]);

  useEffect(() => {
    setGroups((g) => {
      const out: typeof g = {};
      for (const m of meters) out[m.key] = g[m.key] ?? { system: summary[m.key]?.system ?? '', zone: summary[m.key]?.zone ?? '' };
      return out;
    });
  }, [meters, summary]);

  const formErrors = useMemo(() => checkForm(form, null), [form]);
  const preview = useMemo(() => (Object.keys(formErrors).length === 0 ? generateTags(form) : []), [form, formErrors]);
  const set = (patch: Partial<MeterForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setNote(null);
  };
  const setCircuit = (n: number, patch: Partial<Circuit>) => set({ circuits: form.circuits.map((c) => (c.circuit === n ? { ...c, ...patch } : c)) });

  const create = async () => {
    // The tag list is read again so a meter registered meanwhile elsewhere is refused too.
    let fresh: TagMap;
    try {
      fresh = await getAllTags();
      setTags(fresh);
    } catch {
      setTagsFailed(true);
      return;
    }
    const e = checkForm(form, fresh);
    setTried(true);
    if (Object.keys(e).length > 0) return;
    setBusy(true);
    try {
      const made = generateTags(form);
      await createTags(made);
      await saveEnergyMeters(metersOfForm(form)).catch(() => undefined);
      window.dispatchEvent(new Event('refresh-tags'));
      setNote({ ok: true, text: t('meter.created', made.length) });
      await readTags();
    } catch (err) {
      setNote({ ok: false, text: t('meter.createFailed', err instanceof Error ? err.message : String(err)) });
    } finally {
      setBusy(false);
    }
  };

  const shown: FieldErrors = useMemo(() => (tried ? checkForm(form, tags) : {}), [tried, form, tags]);
  const err = (f: string) => shown[f];
  const portKnown = (p: string) => ports.some((x) => x.value.toLowerCase() === p.toLowerCase());

  return (
    <div className="energy-view meter-view" data-testid="power-meter">
      <div className="meter-top">
        <section className="energy-card meter-form" aria-label={t('menu.title.power-meter')}>
          <label>
            {t('meter.model')}
            <select
              name="model"
              value={form.model}
              onChange={(e) => {
                const model = e.target.value as ModelId | '';
                set({ model, circuits: newCircuits(model) });
              }}
            >
              <option value="">{t('meter.chooseModel')}</option>
              {Object.values(MODELS).map((m) => (
                <option key={m.id} value={m.id}>
                  {m.caption}
                </option>
              ))}
            </select>
            <FieldError e={err('model')} field="model" />
          </label>
          <label>
            {t('meter.port')}
            <select name="port" value={form.port} onChange={(e) => set({ port: e.target.value })} disabled={ports.length === 0}>
              <option value="">{ports.length === 0 ? t('meter.noPorts') : t('meter.choosePort')}</option>
              {ports.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
            {ports.length === 0 && <span className="energy-note">{t('meter.noPortsHelp')}</span>}
            <FieldError e={err('port')} field="port" />
          </label>
          <label>
            {t('meter.slave')}
            <input name="slave" inputMode="numeric" value={form.slave} onChange={(e) => set({ slave: e.target.value })} />
            <FieldError e={err('slave')} field="slave" />
          </label>
          {form.model === 'ADL400' && (
            <div className="meter-ratios">
              <label>
                {t('meter.ct')}
                <input name="ct" placeholder="200/5" value={form.ct} onChange={(e) => set({ ct: e.target.value })} />
                <FieldError e={err('ct')} field="ct" />
              </label>
              <label>
                {t('meter.pt')}
                <input name="pt" placeholder="1" value={form.pt} onChange={(e) => set({ pt: e.target.value })} />
                <FieldError e={err('pt')} field="pt" />
              </label>
            </div>
          )}
          <label className="check">
            <input type="checkbox" checked={form.extra} onChange={(e) => set({ extra: e.target.checked })} />
            {t('meter.extra')}
          </label>
          <table className="energy-table">
            <thead>
              <tr>
                <th>{t('meter.circuit')}</th>
                <th>{t('meter.use')}</th>
                <th>{t('meter.name')}</th>
                <th>{t('meter.category')}</th>
                <th>{t('meter.system')}</th>
                <th>{t('meter.zone')}</th>
              </tr>
            </thead>
            <tbody>
              {form.circuits.map((c) => (
                <tr key={c.circuit} data-circuit={c.circuit}>
                  <td>{c.circuit}</td>
                  <td>
                    <input type="checkbox" aria-label={`${t('meter.use')} ${c.circuit}`} checked={c.enabled} onChange={(e) => setCircuit(c.circuit, { enabled: e.target.checked })} />
                  </td>
                  <td>
                    <input name={`name${c.circuit}`} aria-label={`${t('meter.name')} ${c.circuit}`} value={c.name} onChange={(e) => setCircuit(c.circuit, { name: e.target.value })} />
                    <FieldError e={err(`name${c.circuit}`)} field={`name${c.circuit}`} />
                  </td>
                  <td>
                    <select value={c.category} onChange={(e) => setCircuit(c.circuit, { category: e.target.value as Circuit['category'] })}>
                      {CATEGORIES.map((k) => (
                        <option key={k} value={k}>
                          {t(`energy.cat.${k}` as MessageKey)}
                        </option>
                      ))}
                    </select>
                  </td>
                  <td>
                    <input value={c.system} onChange={(e) => setCircuit(c.circuit, { system: e.target.value })} />
                  </td>
                  <td>
                    <input value={c.zone} onChange={(e) => setCircuit(c.circuit, { zone: e.target.value })} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <FieldError e={err('circuits')} field="circuits" />
          {tagsFailed ? (
            <p className="field-error">{t('meter.noTagList')}</p>
          ) : (
            <div className="energy-actions">
              <button className="primary" disabled={busy || tags === null} onClick={() => void create()}>
                {t('meter.create')}
              </button>
            </div>
          )}
          {note && <p className={note.ok ? 'energy-ok' : 'field-error'} role="status">{note.text}</p>}
        </section>
        <section className="energy-card meter-preview">
          <h3>{t('meter.preview', preview.length)}</h3>
          {preview.length === 0 ? (
            <p className="energy-note">{t('meter.previewEmpty')}</p>
          ) : (
            <div className="energy-scroll">
              <table className="energy-table" data-testid="meter-preview">
                <thead>
                  <tr>
                    <th>ID</th>
                    <th>{t('meter.name')}</th>
                    <th>Address</th>
                    <th>Type</th>
                    <th>Unit</th>
                    <th>readExpr</th>
                  </tr>
                </thead>
                <tbody>
                  {preview.map((p) => (
                    <tr key={String(p.id)}>
                      <td className="mono">{String(p.id)}</td>
                      <td>{String(p.name)}</td>
                      <td className="mono">{String(p.address)}</td>
                      <td>{String(p.data_type)}</td>
                      <td>{String(p.unit)}</td>
                      <td className="mono">{String(p.readExpr ?? '')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </section>
      </div>
      <section className="energy-card">
        <h3>{t('meter.registered', meters.length)}</h3>
        {meters.length === 0 ? (
          <p className="energy-note">{t('meter.none')}</p>
        ) : (
          <div className="energy-scroll">
            <table className="energy-table" data-testid="meter-list">
              <thead>
                <tr>
                  <th>{t('meter.col.meter')}</th>
                  <th>{t('meter.col.kw')}</th>
                  <th>{t('meter.col.kwh')}</th>
                  <th>{t('meter.col.last15')}</th>
                  <th>{t('meter.col.today')}</th>
                  <th>{t('meter.col.v')}</th>
                  <th>{t('meter.col.a')}</th>
                  <th>{t('meter.col.pf')}</th>
                  <th>{t('meter.system')}</th>
                  <th>{t('meter.zone')}</th>
                  <th>{t('meter.col.port')}</th>
                  <th>{t('meter.col.ratio')}</th>
                </tr>
              </thead>
              <tbody>
                {meters.map((m) => {
                  const v = (code: string) => (m.points[code] ? Number(values[m.points[code]]) : NaN);
                  const s = summary[m.key];
                  const warn = ratioMismatch(m, values);
                  const g = groups[m.key] ?? { system: '', zone: '' };
                  return (
                    <tr key={m.key} data-meter={m.key}>
                      <td>
                        <strong>{m.name}</strong>
                        <div className="energy-note mono">
                          {m.key}
                          {m.model ? ` · ${m.model}` : ''}
                        </div>
                      </td>
                      <td className="num" data-cell="kw">{num(v('kw'), 2)}</td>
                      <td className="num" data-cell="kwh">{num(v('kwh'), 1)}</td>
                      <td className="num" data-cell="last15">{num(s?.previous?.kwh, 2)}</td>
                      <td className="num" data-cell="today">{num(s?.today_kwh, 1)}</td>
                      <td className="num">{num(v('va'), 1)}</td>
                      <td className="num">{num(v('ia'), 2)}</td>
                      <td className="num">{num(v('pf'), 1)}</td>
                      <td>
                        <input aria-label={`${m.key} ${t('meter.system')}`} placeholder={t('meter.unset')} value={g.system} onChange={(e) => setGroups({ ...groups, [m.key]: { ...g, system: e.target.value } })} />
                      </td>
                      <td>
                        <input aria-label={`${m.key} ${t('meter.zone')}`} placeholder={t('meter.unset')} value={g.zone} onChange={(e) => setGroups({ ...groups, [m.key]: { ...g, zone: e.target.value } })} />
                      </td>
                      <td>{portKnown(m.port) ? m.port : `${m.port} ${t('meter.portMissing')}`}</td>
                      <td>
                        {m.ct || m.pt ? `CT ${m.ct || '1'} · PT ${m.pt || '1'}` : '-'}
                        {warn && <div className="field-error">{warn}</div>}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
        <div className="energy-actions">
          <button
            disabled={meters.length === 0}
            onClick={() =>
              void saveEnergyMeters(
                meters.map((m) => ({ meterKey: m.key, equipment: m.name, system: groups[m.key]?.system.trim() ?? '', zone: groups[m.key]?.zone.trim() ?? '', category: summary[m.key]?.category ?? '' })),
              ).then(
                () => setNote({ ok: true, text: t('meter.groupsSaved') }),
                (e: unknown) => setNote({ ok: false, text: `${t('energy.saveFailed')}: ${e instanceof Error ? e.message : String(e)}` }),
              )
            }
          >
            {t('meter.saveGroups')}
          </button>
          <button onClick={() => void startNativeEngine(true).then(() => setNote({ ok: true, text: t('meter.restarted') }))}>{t('meter.restart')}</button>
          <span className="energy-note">{t('meter.restartHelp')}</span>
        </div>
        <p className="energy-note">{t('meter.help')}</p>
      </section>
    </div>
  );
}
