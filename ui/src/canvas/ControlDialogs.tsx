// The overlays of the monitoring view: the approval of important writes
// (enabled after a 3 s countdown), the value entry of setting buttons, and
// the status list of a clicked component.
import { useEffect, useState } from 'react';
import { DialogFrame } from '../frame/DialogFrame';
import { plainText } from '../components/sanitize';
import { checkEntry } from '../pages/control';
import { useControlStore } from './controlStore';

export const APPROVAL_WAIT_S = 3;

function Approval() {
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
    <DialogFrame title="중요 제어 요청" onClose={() => done(false)}>
      <p>중요 제어 명령을 실행하려고 합니다.</p>
      <p className="approval-target">{plainText(`${req.group}_${req.tagId} → ${String(req.value)}`)}</p>
      {left > 0 && <p className="approval-wait">{left}초 후 승인 가능...</p>}
      <div className="dialog-buttons">
        <button onClick={() => done(false)}>취소</button>
        <button disabled={left > 0} onClick={() => done(true)}>
          승인
        </button>
      </div>
    </DialogFrame>
  );
}

function ValueEntry() {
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
            값
            <input name="setting-value" autoFocus value={text} inputMode="decimal" onChange={(e) => setText(e.target.value)} />
          </label>
          {error && <p className="form-error">{error}</p>}
          <div className="dialog-buttons">
            <button type="button" onClick={() => done(null)}>
              취소
            </button>
            <button type="submit">확인</button>
          </div>
        </form>
      ) : (
        <>
          <p>{confirming} (으)로 설정하시겠습니까?</p>
          <div className="dialog-buttons">
            <button onClick={() => done(null)}>취소</button>
            <button onClick={() => done(confirming)}>전송</button>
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
    </>
  );
}
