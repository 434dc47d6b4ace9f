// "보안 및 시스템 관제 센터": processor and memory use, the hashes of the
// installed program files and the recent control audit entries. The figures
// come from the desktop program when it offers them; without it they stay at
// 0 and the hash list stays empty.
import { useEffect, useState } from 'react';
import { getControlLogs, type LogEntry } from '../../api/accounts';
import { invoke, isDesktop, windowLabel } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { valueText } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

const FIGURES_MS = 3000;
const AUDIT_ROWS = 20;

interface Figures {
  cpu_usage: number;
  memory_mb: number;
}

function Dashboard() {
  const t = useT();
  const [figures, setFigures] = useState<Figures>({ cpu_usage: 0, memory_mb: 0 });
  const [hashes, setHashes] = useState<Array<{ file: string; sha256: string }>>([]);
  const [audit, setAudit] = useState<LogEntry[]>([]);

  useEffect(() => {
    getControlLogs()
      .then((l) => setAudit(l.slice(0, AUDIT_ROWS)))
      .catch(() => undefined);
    if (!isDesktop()) return;
    const read = () =>
      invoke<Partial<Figures>>('get_system_usage')
        .then((f) => setFigures({ cpu_usage: Number(f?.cpu_usage) || 0, memory_mb: Number(f?.memory_mb) || 0 }))
        .catch(() => undefined);
    void read();
    invoke<Array<{ file: string; sha256: string }>>('check_file_integrity')
      .then((h) => setHashes(Array.isArray(h) ? h : []))
      .catch(() => undefined);
    const timer = setInterval(read, FIGURES_MS);
    return () => clearInterval(timer);
  }, []);

  return (
    <div className="sec" data-testid="security-dashboard">
      <div className="sec-figures">
        <div className="sec-figure">
          <span>{t('sec.cpu')}</span>
          <strong>{figures.cpu_usage.toFixed(1)}%</strong>
        </div>
        <div className="sec-figure">
          <span>{t('sec.memory')}</span>
          <strong>{figures.memory_mb.toFixed(0)} MB</strong>
        </div>
      </div>
      <h3>{t('sec.hashes')}</h3>
      <div className="sec-note">{t('sec.hashNote')}</div>
      {hashes.length === 0 ? (
        <div className="acc-note">{t('sec.noHashes')}</div>
      ) : (
        <div className="acc-table">
          <table>
            <tbody>
              {hashes.map((h) => (
                <tr key={h.file}>
                  <td>{h.file}</td>
                  <td className="mono">{h.sha256}</td>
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
