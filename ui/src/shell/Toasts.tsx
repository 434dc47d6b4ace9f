// Toast notifications asked for with "show-toast" and cleared with "clear-toasts".
import { useEffect } from 'react';
import { useShellStore } from '../frame/shellStore';
import { useT } from '../messages';

export function Toasts() {
  const t = useT();
  const toasts = useShellStore((s) => s.toasts);
  useEffect(() => {
    const onShow = (e: Event) => {
      const d = (e as CustomEvent).detail as { type?: string; message?: string; label?: string; duration?: number; key?: unknown } | null;
      if (!d || typeof d.message !== 'string') return;
      const type = (['success', 'error', 'warning', 'info'] as const).find((k) => k === d.type) ?? 'info';
      useShellStore.getState().addToast({ type, message: d.message, label: d.label, duration: typeof d.duration === 'number' ? d.duration : 4000, key: typeof d.key === 'string' ? d.key : undefined });
    };
    const onClear = () => useShellStore.getState().clearToasts();
    const onDismiss = (e: Event) => {
      const key = ((e as CustomEvent).detail as { key?: unknown } | null)?.key;
      if (typeof key === 'string') useShellStore.getState().dismissToastKey(key);
    };
    window.addEventListener('show-toast', onShow);
    window.addEventListener('clear-toasts', onClear);
    window.addEventListener('dismiss-toast', onDismiss);
    return () => {
      window.removeEventListener('show-toast', onShow);
      window.removeEventListener('clear-toasts', onClear);
      window.removeEventListener('dismiss-toast', onDismiss);
    };
  }, []);
  return (
    <div className="toasts" data-testid="toasts">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.type}`} role="status">
          {toast.label && <div className="toast-label">{toast.label}</div>}
          <div className="toast-message">{toast.message}</div>
          <button className="toast-close" aria-label={t('shell.close')} onClick={() => useShellStore.getState().dismissToast(toast.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
