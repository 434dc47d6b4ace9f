// The overlays of the monitoring view: the approval of important writes
// (enabled after a 3 s countdown), the value entry of setting buttons, and
// the status list of a clicked component.
import { useEffect, useState } from 'react';
import { useT } from '../messages';
import { DialogFrame } from '../frame/DialogFrame';
import { ImageOverlays } from '../components/basic/imageOverlay';
import { plainText } from '../components/sanitize';
import { checkEntry } from '../pages/control';
import { PowerDetailWindow } from '../components/power/detail/PowerDetailWindow';
import { useControlStore } from './controlStore';

export const APPROVAL_WAIT_S = 3;

function Approval() {
  const t = useT();
  const req = useControlStore((s) => s.approval);
  const [left, setLeft] = useState(APPROVAL_WAIT_S);
  useEffect(() => {
    if (!req) return;
    setLeft(APPROVAL_WAIT_S);
    const t = setInterval(() => setLeft((n) => Math.max(0, n - 1)), 1000);
    return () => clearInterval(t);
  }, [req]);
  if (!req) return null;
  const done = (ok: boolean) => {
    useControlStore.getState().setApproval(null);
    req.resolve(ok);
  };
  return (
    <DialogFrame title={t('control.approval.title')} onClose={() => done(false)}>
      <p>{t('control.approval.text')}</p>
      <p className="approval-target">{plainText(t('control.approval.target', req.group, req.tagId, String(req.value)))}</p>
      {left > 0 && <p className="approval-wait">{t('control.approval.wait', left)}</p>}
      <div className="dialog-buttons">
        <button onClick={() => done(false)}>{t('control.approval.cancel')}</button>
        <button disabled={left > 0} onClick={() => done(true)}>
          {t('control.approval.approve')}
        </button>
      </div>
    </DialogFrame>
  );
}

function ValueEntry() {
  const t = useT();
  const req = useControlStore((s) => s.valueEntry);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<number | null>(null);
  useEffect(() => {
    setText('');
    setError(null);
    setConfirming(null);
  }, [req]);
  if (!req) return null;
  const done = (v: number | null) => {
    useControlStore.getState().setValueEntry(null);
    req.resolve(v);
  };
  return (
    <DialogFrame title={plainText(req.title)} onClose={() => done(null)}>
      {confirming === null ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            const r = checkEntry(text, req.min, req.max);
            if ('error' in r) setError(r.error);
            else setConfirming(r.value);
          }}
        >
          <label>
            {t('control.entry.value')}
            <input name="setting-value" autoFocus value={text} inputMode="decimal" onChange={(e) => setText(e.target.value)} />
          </label>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-buttons">
            <button type="button" onClick={() => done(null)}>
              {t('control.entry.cancel')}
            </button>
            <button type="submit">{t('control.entry.ok')}</button>
          </div>
        </form>
      ) : (
        <>
          <p>{t('control.entry.confirm', confirming)}</p>
          <div className="dialog-buttons">
            <button onClick={() => done(null)}>{t('control.entry.cancel')}</button>
            <button onClick={() => done(confirming)}>{t('control.entry.send')}</button>
          </div>
        </>
      )}
    </DialogFrame>
  );
}

interface StatusDetail {
  title: string;
  rows: Array<{ caption: string; tagId: string; name: string; value: unknown }>;
}

function StatusList() {
  const [detail, setDetail] = useState<StatusDetail | null>(null);
  useEffect(() => {
    const on = (e: Event) => setDetail((e as CustomEvent<StatusDetail>).detail);
    window.addEventListener('show-comp-status', on);
    return () => window.removeEventListener('show-comp-status', on);
  }, []);
  if (!detail) return null;
  return (
    <DialogFrame title={plainText(detail.title)} onClose={() => setDetail(null)}>
      <table className="status-list">
        <tbody>
          {detail.rows.map((r) => (
            <tr key={r.caption + r.tagId}>
              <th>{plainText(r.caption)}</th>
              <td>{plainText(r.tagId)}</td>
              <td>{plainText(r.name)}</td>
              <td>{plainText(String(r.value ?? ''))}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </DialogFrame>
  );
}

export function ControlDialogs() {
  return (
    <>
      <Approval />
      <ValueEntry />
      <StatusList />
      <PowerDetailWindow />
      <ImageOverlays />
    </>
  );
}
