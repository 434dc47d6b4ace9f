// "업데이트 내역": what this version brings and its known limits. Opening it
// records the version as seen.
import { useEffect } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { PAGE_VERSION } from '../../live/health';
import { useT, type MessageKey } from '../../messages';
import './help.css';
import '../../messages/help';

export const LAST_SEEN_KEY = 'ombrel_last_seen_release_notes';

const NEW: readonly MessageKey[] = ['help.rn.new.1', 'help.rn.new.2', 'help.rn.new.3', 'help.rn.new.4', 'help.rn.new.5'];
const LIMITS: readonly MessageKey[] = ['help.rn.limit.1', 'help.rn.limit.2', 'help.rn.limit.3'];

export function ReleaseNotesDialog(props: { onClose: () => void }) {
  const t = useT();
  useEffect(() => localStorage.setItem(LAST_SEEN_KEY, PAGE_VERSION), []);
  return (
    <DialogFrame title={t('menu.title.help_release_notes')} onClose={props.onClose} width={620} height={560}>
      <div className="release-notes" data-testid="release-notes">
        <h2>{t('help.rn.current', PAGE_VERSION)}</h2>
        <h3>{t('help.rn.new')}</h3>
        <ul>
          {NEW.map((k) => (
            <li key={k}>{t(k)}</li>
          ))}
        </ul>
        <h3>{t('help.rn.limits')}</h3>
        <ul className="limits">
          {LIMITS.map((k) => (
            <li key={k}>{t(k)}</li>
          ))}
        </ul>
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={props.onClose}>
          {t('help.close')}
        </button>
      </div>
    </DialogFrame>
  );
}
