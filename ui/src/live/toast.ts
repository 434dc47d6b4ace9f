// Toasts are asked for with the window event "show-toast"; the shell shows them.
// A keyed toast replaces the shown one of its key and can be dismissed by it.
import type { ToastSpec } from './alarmLogic';

export function showToast(t: Partial<ToastSpec> & { message: string; key?: string }): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent('show-toast', { detail: { type: 'info', duration: 4000, ...t } }));
}

export function clearToasts(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('clear-toasts'));
}

export function dismissToast(key: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent('dismiss-toast', { detail: { key } }));
}
