// The exhibit view: the installation's device list (edited in the editor,
// read-only elsewhere), the open and close runs over it, and the status of
// every device, checked together on a timer and one by one on request.
import { useEffect, useState } from 'react';
import { isDesktop } from '../../bridge';
import { useT } from '../../messages';
import { DialogFrame } from '../../frame/DialogFrame';
import { DEVICE_KINDS, kindName, lampWarnInput, pollIntervalMs, pollSecInput, type DeviceEntry } from './document';
import { useExhibitStore } from './exhibitStore';
import { takesPart, type RunAction } from './plan';
import './exhibit.css';

interface Ask {
  title: string;
  message: string;
  ok: string;
  onOk: () => void;
}

export function ExhibitView(props: { edit: boolean }) {
  const t = useT();
  const desktop = isDesktop();
  const loaded = useExhibitStore((s) => s.loaded);
  const autoCheck = useExhibitStore((s) => s.autoCheck);
  const pollSec = useExhibitStore((s) => s.doc.pollSec);
  const [ask, setAsk] = useState<Ask | null>(null);

  // Opening the view reads the stored list (unsaved edits of an earlier visit are kept) and checks everything once.
  useEffect(() => {
    if (!desktop) return;
    const s = useExhibitStore.getState();
    s.setAutoCheck(true);
    if (s.dirty) {
      void s.checkAll();
      return;
    }
    void s.load().then(() => useExhibitStore.getState().checkAll());
  }, [desktop]);

  useEffect(() => {
    if (!desktop || !loaded || !autoCheck) return;
    const timer = setInterval(() => {
      const s = useExhibitStore.getState();
      if (!s.running) void s.checkAll();
    }, pollIntervalMs(pollSec));
    return () => clearInterval(timer);
  }, [desktop, loaded, autoCheck, pollSec]);

  if (!desktop)
    return (
      <div className="exhibit-view exhibit-notice" data-testid="exhibit-view">
        <p>{t('exhibit.desktopOnly')}</p>
      </div>
    );

  return (
    <div className="exhibit-view" data-testid="exhibit-view" data-loaded={loaded}>
      <Toolbar edit={props.edit} ask={setAsk} />
      <DeviceTable edit={props.edit} ask={setAsk} />
      <RunLog />
      {ask && (
        <DialogFrame title={ask.title} onClose={() => setAsk(null)}>
          <p>{ask.message}</p>
          <div className="dialog-buttons">
            <button
              data-testid="exhibit-confirm"
              onClick={() => {
                setAsk(null);
                ask.onOk();
              }}
            >
              {ask.ok}
            </button>
            <button onClick={() => setAsk(null)}>{t('exhibit.cancel')}</button>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}

function Toolbar(props: { edit: boolean; ask: (a: Ask) => void }) {
  const t = useT();
  const running = useExhibitStore((s) => s.running);
  const dirty = useExhibitStore((s) => s.dirty);
  const autoCheck = useExhibitStore((s) => s.autoCheck);
  const message = useExhibitStore((s) => s.message);
  const doc = useExhibitStore((s) => s.doc);
  const [pollText, setPollText] = useState(String(doc.pollSec));
  const [lampText, setLampText] = useState(String(doc.lampWarnHours));
  useEffect(() => setPollText(String(doc.pollSec)), [doc.pollSec]);
  useEffect(() => setLampText(String(doc.lampWarnHours)), [doc.lampWarnHours]);

  const startRun = (action: RunAction) => {
    const steps = useExhibitStore.getState().prepareRun(action);
    if (!steps) return;
    const names = steps.map((s) => s.entry.name).join(' → ');
    props.ask({
      title: t(`exhibit.${action}.name`),
      message: t(`exhibit.${action}.ask`, steps.length, names),
      ok: t(`exhibit.${action}.name`),
      onOk: () => void useExhibitStore.getState().run(action, steps),
    });
  };
  const blocked = running !== null || dirty;
  const why = dirty ? t('exhibit.unsaved') : running ? t(`exhibit.${running}.busy`) : undefined;

  return (
    <div className="exhibit-toolbar">
      <div className="exhibit-runs">
        <button className="exhibit-open" data-testid="exhibit-open" disabled={blocked} title={why} onClick={() => startRun('open')}>
          {t('exhibit.open.name')}
        </button>
        <button className="exhibit-close" data-testid="exhibit-close" disabled={blocked} title={why} onClick={() => startRun('close')}>
          {t('exhibit.close.name')}
        </button>
        <button data-testid="exhibit-check-all" onClick={() => void useExhibitStore.getState().checkAll()}>
          {t('exhibit.checkAll')}
        </button>
        <label className="exhibit-inline">
          <input type="checkbox" checked={autoCheck} onChange={(e) => useExhibitStore.getState().setAutoCheck(e.target.checked)} />
          {t('exhibit.autoCheck')}
        </label>
      </div>
      <div className="exhibit-settings">
        <label className="exhibit-inline">
          {t('exhibit.pollSec')}
          <input
            className="exhibit-num"
            value={pollText}
            readOnly={!props.edit}
            onChange={(e) => setPollText(e.target.value)}
            onBlur={() => useExhibitStore.getState().setTop({ pollSec: pollSecInput(pollText) })}
          />
        </label>
        <label className="exhibit-inline">
          {t('exhibit.lampWarnHours')}
          <input
            className="exhibit-num"
            value={lampText}
            readOnly={!props.edit}
            onChange={(e) => setLampText(e.target.value)}
            onBlur={() => useExhibitStore.getState().setTop({ lampWarnHours: lampWarnInput(lampText) })}
          />
        </label>
        {props.edit && (
          <>
            {DEVICE_KINDS.map((k) => (
              <button key={k} data-testid={`exhibit-add-${k}`} onClick={() => useExhibitStore.getState().addDevice(k)}>
                {t('exhibit.add', kindName(k))}
              </button>
            ))}
            <button data-testid="exhibit-save" className={dirty ? 'exhibit-dirty' : ''} onClick={() => void useExhibitStore.getState().save()}>
              {t('exhibit.save')}
              {dirty ? ' *' : ''}
            </button>
          </>
        )}
      </div>
      {message && (
        <div className={`exhibit-message ${message.level}`} data-testid="exhibit-message">
          {message.text}
        </div>
      )}
    </div>
  );
}

function DeviceTable(props: { edit: boolean; ask: (a: Ask) => void }) {
  const t = useT();
  const devices = useExhibitStore((s) => s.doc.devices);
  if (devices.length === 0) return <p className="exhibit-empty">{t('exhibit.empty')}</p>;
  return (
    <table className="exhibit-table" data-testid="exhibit-devices">
      <thead>
        <tr>
          <th>#</th>
          <th>{t('exhibit.col.enabled')}</th>
          <th>{t('exhibit.col.kind')}</th>
          <th>{t('exhibit.col.name')}</th>
          <th>{t('exhibit.col.zone')}</th>
          <th>{t('exhibit.col.host')}</th>
          <th>{t('exhibit.col.settings')}</th>
          <th>{t('exhibit.col.delay')}</th>
          <th>{t('exhibit.col.status')}</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {devices.map((d, i) => (
          <DeviceRow key={d.id} entry={d} index={i} last={i === devices.length - 1} edit={props.edit} ask={props.ask} />
        ))}
      </tbody>
    </table>
  );
}

function Field(props: { entry: DeviceEntry; field: string; edit: boolean; label: string; type?: string; wide?: boolean; narrow?: boolean }) {
  const value = props.entry[props.field];
  return (
    <input
      className={props.wide ? 'exhibit-wide' : props.narrow ? 'exhibit-narrow' : undefined}
      aria-label={props.label}
      title={props.label}
      placeholder={props.label}
      type={props.type ?? 'text'}
      value={typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)}
      readOnly={!props.edit}
      onChange={(e) => useExhibitStore.getState().editDevice(props.entry.id, { [props.field]: e.target.value })}
    />
  );
}

function DeviceRow(props: { entry: DeviceEntry; index: number; last: boolean; edit: boolean; ask: (a: Ask) => void }) {
  const t = useT();
  const { entry: d, edit } = props;
  const status = useExhibitStore((s) => s.statuses[d.id]);
  const busy = useExhibitStore((s) => !!s.busy[d.id]);
  const checking = useExhibitStore((s) => !!s.checking[d.id]);
  const running = useExhibitStore((s) => s.running !== null);
  const store = useExhibitStore.getState;
  const active = takesPart(d);
  const kind = kindName(String(d.type));

  return (
    <tr data-device-id={d.id} className={d.enabled === false ? 'exhibit-off' : undefined}>
      <td>{props.index + 1}</td>
      <td>
        <input type="checkbox" aria-label={t('exhibit.col.enabled')} checked={d.enabled !== false} disabled={!edit} onChange={(e) => store().editDevice(d.id, { enabled: e.target.checked })} />
      </td>
      <td>{kind}</td>
      <td>
        <Field entry={d} field="name" edit={edit} label={t('exhibit.col.name')} />
      </td>
      <td>
        <Field entry={d} field="zone" edit={edit} label={t('exhibit.col.zone')} />
      </td>
      <td>
        <Field entry={d} field="host" edit={edit} label={t('exhibit.col.host')} />
      </td>
      <td>
        <div className="exhibit-kind-fields">
          {d.type === 'projector' && (
            <>
              <Field entry={d} field="port" edit={edit} label={t('exhibit.field.projectorPort')} />
              <Field entry={d} field="password" edit={edit} label={t('exhibit.field.password')} type="password" />
            </>
          )}
          {d.type === 'pc' && (
            <>
              <Field entry={d} field="mac" edit={edit} label={t('exhibit.field.mac')} />
              <Field entry={d} field="broadcast" edit={edit} label={t('exhibit.field.broadcast')} />
              <Field entry={d} field="port" edit={edit} label={t('exhibit.field.probePort')} />
            </>
          )}
          {d.type === 'artnet' && (
            <>
              <Field entry={d} field="universe" edit={edit} label={t('exhibit.field.universe')} />
              <Field entry={d} field="openScene" edit={edit} label={t('exhibit.field.openScene')} wide />
              <Field entry={d} field="closeScene" edit={edit} label={t('exhibit.field.closeScene')} wide />
            </>
          )}
        </div>
      </td>
      <td>
        <Field entry={d} field="delaySec" edit={edit} label={t('exhibit.col.delay')} narrow />
      </td>
      <td className={`exhibit-status ${status?.level ?? ''}`} data-testid="exhibit-status" data-level={status?.level ?? ''}>
        <div>{checking ? t('exhibit.checking') : (status?.text ?? '-')}</div>
        {status?.detail && <div className="exhibit-detail">{status.detail}</div>}
      </td>
      <td className="exhibit-actions">
        <button disabled={!active || busy || running} onClick={() => void store().switchOne(d.id, 'open')}>
          {t('exhibit.on')}
        </button>
        <button disabled={!active || busy || running || d.type === 'pc'} onClick={() => void store().switchOne(d.id, 'close')}>
          {t('exhibit.off')}
        </button>
        <button disabled={!active || checking} onClick={() => void store().checkOne(d.id)}>
          {t('exhibit.check')}
        </button>
        {edit && (
          <>
            <button aria-label={t('exhibit.up')} disabled={props.index === 0} onClick={() => store().move(d.id, -1)}>
              ▲
            </button>
            <button aria-label={t('exhibit.down')} disabled={props.last} onClick={() => store().move(d.id, 1)}>
              ▼
            </button>
            <button
              aria-label={t('exhibit.delete')}
              onClick={() =>
                props.ask({ title: t('exhibit.delete.title'), message: t('exhibit.delete.ask', d.name), ok: t('exhibit.delete'), onOk: () => store().deleteDevice(d.id) })
              }
            >
              {t('exhibit.delete')}
            </button>
          </>
        )}
      </td>
    </tr>
  );
}

function RunLog() {
  const log = useExhibitStore((s) => s.log);
  if (log.length === 0) return null;
  return (
    <div className="exhibit-log" data-testid="exhibit-log">
      {log.map((l) => (
        <div key={l.id} className={l.level}>
          {l.text}
        </div>
      ))}
    </div>
  );
}
