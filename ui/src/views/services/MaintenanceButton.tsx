// The floating way to the maintenance panel, shown while the system
// settings switch it on.
import { useEffect, useState } from 'react';
import { useShellStore } from '../../frame/shellStore';
import { useT } from '../../messages';
import { MAINT_KEYS } from './maintenance';
import '../../messages/services';

const on = () => localStorage.getItem(MAINT_KEYS.enabled) === 'true';

export function MaintenanceButton() {
  const t = useT();
  const [shown, setShown] = useState(on);
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === MAINT_KEYS.enabled) setShown(on());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
  if (!shown) return null;
  return (
    <button
      className="maint-fab"
      data-testid="maintenance-button"
      title={t('maint.buttonHint')}
      style={{ position: 'fixed', right: 20, bottom: 44, zIndex: 40, padding: '8px 14px', borderRadius: 20, border: '1px solid var(--accent)', background: 'var(--surface)', color: 'var(--text-strong)', boxShadow: 'var(--shadow)', cursor: 'pointer' }}
      onClick={() => useShellStore.getState().openDialog('maintenance')}
    >
      {t('maint.button')}
    </button>
  );
}
