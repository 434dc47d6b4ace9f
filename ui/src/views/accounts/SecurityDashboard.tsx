// "보안 및 시스템 관제 센터": processor and memory use, the hashes of the
// installed program files and the recent control audit entries. The figures
// are the desktop program's own: a browser on the LAN has no way to them, and
// the dashboard says so instead of showing zeros.
import { useCallback, useEffect, useState } from 'react';
import { getControlLogs, type LogEntry } from '../../api/accounts';
import { invoke, isDesktop, windowLabel } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { fileHashes, sizeText, telemetryFigures, valueText, type FileHash, type Figures } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

const FIGURES_MS = 3000;
const AUDIT_ROWS = 20;

function Dashboard() {
  const t = useT();
  const desktop = isDesktop();
  const [figures, setFigures] = useState<Figures>({ cpu_usage: 0, memory_mb: 0 });
  const [hashes, setHashes] = useState<FileHash[]>([]);
  const [hashing, setHashing] = useState(false);
  const [hashError, setHashError] = useState<string | null>(null);
  const [audit, setAudit] = useState<LogEntry[]>([]);

  const computeHashes = useCallback(() => {
    setHashing(true);
    setHashError(null);
    invoke<unknown>('check-file-integrity')
      .then((h) => setHashes(fileHashes(h)))
      .catch((e: unknown) => setHashError(e instanceof Error ? e.message : String(e)))
      .finally(() => setHashing(false));
  }, []);

  useEffect(() => {
    getControlLogs()
      .then((l) => setAudit(l.slice(0, AUDIT_ROWS)))
      .catch(() => undefined);
    if (!desktop) return;
    let live = true;
    const read = () =>
      invoke<unknown>('get_system_telemetry')
        .then((f) => live && setFigures(telemetryFigures(f)))
        .catch(() => undefined);
    void read();
    computeHashes();
    const timer = setInterval(read, FIGURES_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [desktop, computeHashes]);

  return (
    <div className="sec" data-testid="security-dashboard">
      {!desktop && (
        <div className="sec-unavailable" role="note" data-testid="sec-unavailable">
          {t('sec.desktopOnly')}
        </div>
      )}
      <div className="sec-figures">
        <div className="sec-figure" data-testid="sec-cpu">
          <span>{t('sec.cpu')}</span>
          <strong>{desktop ? `${figures.cpu_usage.toFixed(1)}%` : '—'}</strong>
        </div>
        <div className="sec-figure" data-testid="sec-memory">
          <span>{t('sec.memory')}</span>
          <strong>{desktop ? `${figures.memory_mb.toFixed(0)} MB` : '—'}</strong>
        </div>
      </div>
      <div className="sec-head">
        <h3>{t('sec.hashes')}</h3>
        {desktop && (
          <button type="button" onClick={computeHashes} disabled={hashing}>
            {hashing ? t('sec.hashing') : t('sec.rehash')}
          </button>
        )}
      </div>
      <div className="sec-note">{t('sec.hashNote')}</div>
      {hashError && (
        <div className="acc-error" role="alert">
          {t('sec.hashFailed', hashError)}
        </div>
      )}
      {hashes.length === 0 ? (
        <div className="acc-note">{desktop && hashing ? t('sec.hashing') : t('sec.noHashes')}</div>
      ) : (
        <div className="acc-table sec-hashes">
          <table>
            <thead>
              <tr>
                <th>{t('sec.file')}</th>
                <th>{t('sec.size')}</th>
                <th>SHA-256</th>
              </tr>
            </thead>
            <tbody>
              {hashes.map((h) => (
                <tr key={h.file} data-file={h.file}>
                  <td>{h.file}</td>
                  <td className="num">{sizeText(h.size)}</td>
                  <td className="mono">{h.sha256 || t('sec.unreadable')}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <h3>{t('sec.audit')}</h3>
      <div className="acc-table">
        <table>
          <thead>
            <tr>
              <th>{t('acc.log.time')}</th>
              <th>{t('acc.log.user')}</th>
              <th>{t('acc.log.tagId')}</th>
              <th>{t('acc.log.value')}</th>
            </tr>
          </thead>
          <tbody>
            {audit.map((l, i) => (
              <tr key={i}>
                <td>{valueText(l.timestamp)}</td>
                <td>{valueText(l.user_id)}</td>
                <td className="mono">{valueText(l.tag_id)}</td>
                <td>
                  {valueText(l.prev_value)} → {valueText(l.new_value)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {audit.length === 0 && <div className="acc-note">{t('acc.log.empty')}</div>}
      </div>
    </div>
  );
}

/** In the application window a dialog; in the "security_dashboard" window the whole page. */
export function SecurityDashboard(props: { onClose: () => void }) {
  const t = useT();
  // The desktop program's window has its label, a browser's the address.
  if (windowLabel() === 'security_dashboard' || new URLSearchParams(location.search).get('security') === 'true') return <Dashboard />;
  return (
    <DialogFrame title={t('menu.title.tools_security_dashboard')} onClose={props.onClose} width={1000} height={720}>
      <Dashboard />
    </DialogFrame>
  );
}
