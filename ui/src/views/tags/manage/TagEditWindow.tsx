// The window that edits one tag: general and advanced settings by kind,
// and in the live view the buttons that send a value to the device.
import { useState } from 'react';
import { postControl } from '../../../api/control';
import { actingAccount } from '../../../canvas/controlWrite';
import { showToast } from '../../../live/toast';
import { useT } from '../../../messages';
import { SCALE_CHOICES } from './TagTable';
import { EDIT_KINDS, isAnalog, isDigital, type ManageRow } from './tagManageLogic';
import { Window } from './windows';
import '../../../messages/tagManage';

const DATA_TYPES = [
  ['Int16', 'Int16 (1 Word)'],
  ['Int32', 'Int32 (2 Word)'],
  ['Float32', 'Float32 (2 Word)'],
] as const;
const BYTE_ORDERS = [
  ['ABCD', 'ABCD (Big Endian)'],
  ['CDAB', 'CDAB (Mid-Big Endian)'],
  ['BADC', 'BADC (Mid-Little Endian)'],
  ['DCBA', 'DCBA (Little Endian)'],
] as const;
const BEMS = ['none', 'cooling_heating', 'heating_device', 'lighting', 'motive_power', 'other'] as const;

export function TagEditWindow(props: {
  row: ManageRow;
  live: boolean;
  readOnly: boolean;
  /** Answers an error text, or null once saved. */
  onSave: (originalKey: string, form: ManageRow) => Promise<string | null>;
  onClose: () => void;
}) {
  const t = useT();
  const [f, setF] = useState<ManageRow>(() => ({
    ...props.row,
    rangeMin: props.row.rangeMin || (isAnalog(props.row.type) ? '0' : ''),
    rangeMax: props.row.rangeMax || (isAnalog(props.row.type) ? '100' : ''),
  }));
  const [tab, setTab] = useState<'general' | 'advanced'>('general');
  const [error, setError] = useState<string | null>(null);
  const [setpoint, setSetpoint] = useState('');
  const [scaleFree, setScaleFree] = useState(() => f.scale !== null && !SCALE_CHOICES.some(([v]) => v === String(f.scale)));
  const set = (patch: Partial<ManageRow>) => setF((x) => ({ ...x, ...patch }));
  const k = f.type;
  const word = k === 'AI' || k === 'AO' || k === 'AD';

  const save = async () => {
    if (props.readOnly) return;
    setError(await props.onSave(props.row.key, f));
  };
  const send = async (value: number) => {
    try {
      const r = await postControl(k, f.key, value, actingAccount());
      if (r.kind === 'success') showToast({ type: 'success', message: t('tm.control.sent') });
      else showToast({ type: 'error', message: t('tm.control.failed', r.message ?? r.kind) });
    } catch (e) {
      showToast({ type: 'error', message: t('tm.control.failed', e instanceof Error ? e.message : String(e)) });
    }
  };

  const field = (label: string, input: React.ReactNode, hint?: string) => (
    <label className="tm-form-field">
      <span>{label}</span>
      {input}
      {hint && <small>{hint}</small>}
    </label>
  );
  const text = (key: keyof ManageRow, placeholder?: string) => (
    <input className="tm-field" value={String(f[key] ?? '')} placeholder={placeholder} disabled={props.readOnly} onChange={(e) => set({ [key]: e.target.value } as Partial<ManageRow>)} />
  );

  return (
    <Window title={`${t('tm.form.title')} - ${props.row.key}`} onClose={props.onClose} onEnter={() => void save()} width={560} testId="tm-edit">
      <div className="tm-tabs" role="tablist">
        <button role="tab" aria-selected={tab === 'general'} className={tab === 'general' ? 'active' : ''} onClick={() => setTab('general')}>
          {t('tm.form.general')}
        </button>
        <button role="tab" aria-selected={tab === 'advanced'} className={tab === 'advanced' ? 'active' : ''} onClick={() => setTab('advanced')}>
          {t('tm.form.advanced')}
        </button>
      </div>
      {tab === 'general' ? (
        <div className="tm-form">
          {field(t('tm.form.name'), text('name'))}
          {field(
            t('tm.form.kind'),
            <select className="tm-field" value={k} disabled={props.readOnly} onChange={(e) => set({ type: e.target.value })}>
              {!EDIT_KINDS.includes(k as (typeof EDIT_KINDS)[number]) && <option value={k}>{k}</option>}
              {EDIT_KINDS.map((x) => (
                <option key={x} value={x}>
                  {x} {t(`tm.kind.${x}`)}
                </option>
              ))}
            </select>,
          )}
          {field(t('tm.form.address'), text('address', t('tm.form.addressHint')))}
          {word && (
            <div className="tm-form-pair">
              {field(
                t('tm.form.dataType'),
                <select className="tm-field" value={f.dataType} disabled={props.readOnly} onChange={(e) => set({ dataType: e.target.value })}>
                  {DATA_TYPES.map(([v, l]) => (
                    <option key={v} value={v}>
                      {l}
                    </option>
                  ))}
                </select>,
              )}
              {field(
                t('tm.form.byteOrder'),
                <select className="tm-field" value={f.byteOrder} disabled={props.readOnly} onChange={(e) => set({ byteOrder: e.target.value })}>
                  {BYTE_ORDERS.map(([v, l]) => (
                    <option key={v} value={v}>
                      {l}
                    </option>
                  ))}
                </select>,
              )}
            </div>
          )}
          {field(t('tm.form.comment'), text('comment'))}
          {isDigital(k) && (
            <>
              {field(t('tm.form.initial'), text('value'))}
              <div className="tm-form-pair">
                {field(t('tm.form.offLabel'), text('offLabel', t('tm.form.offHint')))}
                {field(t('tm.form.onLabel'), text('onLabel', t('tm.form.onHint')))}
              </div>
            </>
          )}
          {isAnalog(k) && (
            <>
              {field(t('tm.form.initial'), text('value'))}
              <div className="tm-form-pair">
                {field(t('tm.form.rangeMin'), text('rangeMin'))}
                {field(t('tm.form.rangeMax'), text('rangeMax'))}
              </div>
              {field(
                t('tm.form.scale'),
                <div className="tm-form-pair">
                  <select
                    className="tm-field"
                    value={scaleFree ? 'free' : f.scale === null ? '' : String(f.scale)}
                    disabled={props.readOnly}
                    onChange={(e) => {
                      if (e.target.value === 'free') return setScaleFree(true);
                      setScaleFree(false);
                      set({ scale: e.target.value === '' ? null : Number(e.target.value) });
                    }}
                  >
                    <option value="">-</option>
                    {SCALE_CHOICES.map(([v, l]) => (
                      <option key={v} value={v}>
                        {t(l)}
                      </option>
                    ))}
                    <option value="free">{t('tm.form.scaleFree')}</option>
                  </select>
                  {scaleFree && (
                    <input
                      className="tm-field"
                      type="number"
                      aria-label={t('tm.form.scaleFree')}
                      value={f.scale === null ? '' : String(f.scale)}
                      onChange={(e) => set({ scale: e.target.value === '' ? null : Number(e.target.value) })}
                    />
                  )}
                </div>,
                t('tm.scale.helpText'),
              )}
            </>
          )}
          {k === 'SV' && field(t('tm.form.initial'), text('value'))}
          {props.live && (k === 'BO' || k === 'VD') && (
            <div className="tm-live-control">
              <button onClick={() => void send(1)}>{t('tm.form.sendOn')}</button>
              <button onClick={() => void send(0)}>{t('tm.form.sendOff')}</button>
              <small>{t('tm.form.sendNote')}</small>
            </div>
          )}
          {props.live && (k === 'AO' || k === 'VA' || k === 'AD') && (
            <div className="tm-live-control">
              <input className="tm-field" type="number" value={setpoint} onChange={(e) => setSetpoint(e.target.value)} />
              <button disabled={setpoint === '' || !Number.isFinite(Number(setpoint))} onClick={() => void send(Number(setpoint))}>
                {t('tm.form.applyValue')}
              </button>
              <small>{t('tm.form.valueNote')}</small>
            </div>
          )}
        </div>
      ) : (
        <div className="tm-form">
          {(k === 'BO' || k === 'AO') &&
            field(
              t('tm.form.priority'),
              <select className="tm-field" value={f.priority || '16'} disabled={props.readOnly} onChange={(e) => set({ priority: e.target.value })}>
                {Array.from({ length: 16 }, (_, i) => 16 - i).map((n) => (
                  <option key={n} value={String(n)}>
                    {n === 16 ? t('tm.form.p16') : n === 8 ? t('tm.form.p8') : n === 1 ? t('tm.form.p1') : String(n)}
                  </option>
                ))}
              </select>,
            )}
          {word && (
            <label className="inline">
              <input type="checkbox" checked={f.aiAnomaly} disabled={props.readOnly} onChange={(e) => set({ aiAnomaly: e.target.checked })} />
              {t('tm.form.anomaly')}
            </label>
          )}
          {field(
            t('tm.form.bems'),
            <select className="tm-field" value={f.bemsCategory} disabled={props.readOnly} onChange={(e) => set({ bemsCategory: e.target.value })}>
              {BEMS.map((b) => (
                <option key={b} value={b}>
                  {b} · {t(`tm.bems.${b}`)}
                </option>
              ))}
            </select>,
          )}
          <fieldset className="tm-fieldset">
            <legend>{t('tm.form.bacnetServer')}</legend>
            <label className="inline">
              <input type="checkbox" checked={f.bacnet_expose} disabled={props.readOnly} onChange={(e) => set({ bacnet_expose: e.target.checked })} />
              {t('tm.form.expose')}
            </label>
            <div className="tm-form-pair">
              {field(
                t('tm.form.objectId'),
                <input
                  className="tm-field"
                  type="number"
                  placeholder={t('tm.form.auto')}
                  value={f.bacnet_object_id ?? ''}
                  disabled={props.readOnly}
                  onChange={(e) => set({ bacnet_object_id: e.target.value === '' ? null : Number(e.target.value) })}
                />,
              )}
              {field(
                t('tm.form.modbusAddress'),
                <input
                  className="tm-field"
                  type="number"
                  placeholder={t('tm.form.auto')}
                  value={f.modbus_server_address ?? ''}
                  disabled={props.readOnly}
                  onChange={(e) => set({ modbus_server_address: e.target.value === '' ? null : Number(e.target.value) })}
                />,
              )}
            </div>
          </fieldset>
          {field(t('tm.form.port'), text('comm_port', t('tm.form.portHint')), t('tm.form.portNote'))}
        </div>
      )}
      {error && <div className="form-error tm-error">{error}</div>}
      <div className="dialog-buttons">
        {!props.readOnly && (
          <button className="primary" onClick={() => void save()}>
            {t('tm.form.save')}
          </button>
        )}
        <button onClick={props.onClose}>{t('tm.cancel')}</button>
      </div>
    </Window>
  );
}
