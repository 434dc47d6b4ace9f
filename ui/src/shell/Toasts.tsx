// Toast notifications asked for with "show-toast" and cleared with "clear-toasts".
import { useEffect } from 'react';
import { useShellStore } from './shellStore';

export function Toasts() {
  const toasts = useShellStore((s) => s.toasts);
  useEffect(() => {
    const onShow = (e: Event) => {
      const d = (e as CustomEvent).detail as { type?: string; message?: string; label?: string; duration?: number } | null;
      if (!d || typeof d.message !== 'string') return;
      const type = (['success', 'error', 'warning', 'info'] as const).find((t) => t === d.type) ?? 'info';
      useShellStore.getState().addToast({ type, message: d.message, label: d.label, duration: typeof d.duration === 'number' ? d.duration : 4000 });
    };
    const onClear = () => useShellStore.getState().clearToasts();
    window.addEventListener('show-toast', onShow);
    window.addEventListener('clear-toasts', onClear);
    return () => {
      window.removeEventListener('show-toast', onShow);
      window.removeEventListener('clear-toasts', onClear);
    };
  }, []);
  return (
    <div className="toasts" data-testid="toasts">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.type}`} role="status">
          {t.label && <div className="toast-label">{t.label}</div>}
          <div className="toast-message">{t.message}</div>
          <button className="toast-close" aria-label="닫기" onClick={() => useShellStore.getState().dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
