// The LAN web server: its state, start and stop, the port and whether
// outside browsers may control. Port and control choice are locked while the
// server runs; a refused start keeps what the user typed.
import { useCallback, useEffect, useState } from 'react';
import { webServerStart, webServerStatus, webServerStop } from '../../api/services';
import { openExternal } from '../../frame/external';
import { useT } from '../../messages';
import { useServerFlags } from './serverFlags';
import { FieldError } from './FieldError';
import { webPortProblem, type FieldProblem } from './fields';
import './services.css';
import '../../messages/services';

export function WebServerDialog() {
  const t = useT();
  const [running, setRunning] = useState(false);
  const [port, setPort] = useState('80');
  const [allowControl, setAllowControl] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);

  const read = useCallback(async () => {
    const s = await webServerStatus().catch(() => null);
    if (s) {
      setRunning(s.running);
      setPort(String(s.port ?? 80));
      setAllowControl(s.allowControl);
      useServerFlags.getState().set({ web: s.running });
    }
    setLoaded(true);
  }, []);
  useEffect(() => void read(), [read]);

  const problem: FieldProblem | null = running ? null : webPortProblem(port);

  const toggle = async () => {
    if (busy || (!running && problem)) return;
    setBusy(true);
    setError(null);
    setRefused(null);
    try {
      if (running) {
        const r = await webServerStop();
        if (r.body?.status !== 'success') setError(r.body?.message ?? t('web.networkError'));
      } else {
        const r = await webServerStart(Number(port.trim()), allowControl);
        // A refusal of the request itself concerns the port, its only checked field.
        if (r.status === 400 || r.status === 422) setRefused(`HTTP ${r.status}`);
        else if (r.body?.status !== 'success') setError(r.body?.message ?? t('web.startFailed'));
      }
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : t('web.networkError'));
    } finally {
      // The state shown is the server's, also after a refusal; the typed port stays.
      const s = await webServerStatus().catch(() => null);
      if (s) {
        setRunning(s.running);
        if (s.running) {
          setPort(String(s.port ?? 80));
          setAllowControl(s.allowControl);
        }
        useServerFlags.getState().set({ web: s.running });
      }
      setBusy(false);
    }
  };

  return (
    <div className="svc web-server" data-testid="web-server" data-running={loaded ? String(running) : undefined}>
      <p className="svc-sub">{t('web.subtitle')}</p>
      <div className={`svc-state ${running ? 'on' : 'off'}`} data-testid="web-state">
        <span className="svc-light" />
        <div>
          <strong>{running ? t('web.running') : t('web.stopped')}</strong>
          <div className="svc-muted">{running ? t('web.runningAt', port) : t('web.stoppedHint')}</div>
        </div>
        {running && (
          <button className="svc-link" onClick={() => void openExternal(`http://localhost:${port}`).catch(() => undefined)}>
            {t('web.test')}
          </button>
        )}
      </div>
      <label className="svc-field">
        <span>{t('web.port')}</span>
        <input
          name="port"
          type="number"
          min={1}
          max={65535}
          value={port}
          disabled={running || busy}
          title={running ? t('web.locked') : undefined}
          aria-invalid={!!(problem || refused)}
          onChange={(e) => {
            setPort(e.target.value);
            setRefused(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void toggle();
          }}
        />
        <FieldError problem={problem} refused={refused} />
      </label>
      <fieldset className="svc-choice" disabled={running || busy}>
        <legend>{t('web.control')}</legend>
        <label className={!allowControl ? 'chosen' : ''}>
          <input type="radio" name="control" checked={!allowControl} onChange={() => setAllowControl(false)} />
          <span>
            <strong>{t('web.monitorOnly')}</strong>
            <small>{t('web.monitorOnlyHint')}</small>
          </span>
        </label>
        <label className={allowControl ? 'chosen danger' : ''}>
          <input type="radio" name="control" checked={allowControl} onChange={() => setAllowControl(true)} />
          <span>
            <strong>{t('web.allowControl')}</strong>
            <small>{t('web.allowControlHint')}</small>
          </span>
        </label>
      </fieldset>
      {error && (
        <p className="svc-error" role="alert">
          {error}
        </p>
      )}
      <div className="svc-buttons">
        <button className={running ? 'danger' : 'primary'} disabled={busy || !loaded || (!running && !!problem)} onClick={() => void toggle()}>
          {busy ? t('web.busy') : running ? t('web.stop') : t('web.start')}
        </button>
      </div>
    </div>
  );
}
