// The one control handler of the monitoring view: rate limit, approval,
// the value shown at once and held, the component's own write expression,
// the write, and its toast and audit entry.
import { ApiError } from '../api/client';
import { postControl } from '../api/control';
import { useAuthStore } from '../auth/authStore';
import { invokeQuiet, isDesktop } from '../bridge';
import { useTagStore } from '../live/tagStore';
import { showToast } from '../live/toast';
import { applyWriteExpression, BLOCKED_TEXT, controlLockMs, needsApproval, rateCheck } from '../pages/control';
import type { PageComponent } from '../pages/model';
import { useControlStore, type AuditEntry } from './controlStore';

function audit(e: Omit<AuditEntry, 'time'>): void {
  const entry = { ...e, time: Date.now() };
  useControlStore.getState().addAudit(entry);
  if (isDesktop())
    invokeQuiet('save_audit_log', {
      tag: e.tagId,
      action: e.action,
      value: typeof e.value === 'string' ? e.value : JSON.stringify(e.value ?? null),
      status: e.status,
      message: e.message,
      // The desktop process keeps no session of its own: the page names who acted.
      user: useAuthStore.getState().user ?? '',
    });
}

function askApproval(group: string, tagId: string, value: unknown): Promise<boolean> {
  return new Promise((resolve) => useControlStore.getState().setApproval({ group, tagId, value, resolve }));
}

const truthy = (v: unknown) => (typeof v === 'number' ? v !== 0 : v !== '' && v !== '0' && v !== 'false' && v !== null && v !== undefined);

export type WriteOutcome = 'written' | 'failed' | 'blocked' | 'cancelled';

/** Writes `value` to the tag `tagId` of type group `group` on behalf of component `c`. */
export async function controlWrite(c: PageComponent, group: string, tagId: string, value: number | string): Promise<{ outcome: WriteOutcome; written: number | string }> {
  const store = useControlStore.getState();
  const now = Date.now();
  const r = rateCheck(store.rate, `${group}_${tagId}`, now);
  store.setRate(r.log);
  if (!r.allowed) {
    showToast({ type: 'error', message: BLOCKED_TEXT });
    audit({ action: 'Control Blocked', tagId, value, status: 'blocked', message: 'Too many requests in 5s' });
    return { outcome: 'blocked', written: value };
  }
  if (needsApproval(group, isDesktop()) && !(await askApproval(group, tagId, value))) {
    audit({ action: 'Control Cancelled', tagId, value, status: 'warning', message: 'User cancelled approval' });
    return { outcome: 'cancelled', written: value };
  }
  const written = applyWriteExpression(c, value);
  useControlStore.getState().lock(tagId, written, Date.now() + controlLockMs(null));
  useTagStore.getState().live([{ key: tagId, value: written }]);
  try {
    const reply = await postControl(group, tagId, written);
    if (reply.ok) {
      const t = truthy(written) ? c.toastOn : c.toastOff;
      showToast({ type: 'success', message: typeof t === 'string' && t !== '' ? t : '제어 성공 및 하드웨어 피드백 수신 확인' });
      audit({ action: 'Control', tagId, value: written, status: 'normal', message: 'success' });
      return { outcome: 'written', written };
    }
    useControlStore.getState().unlock(tagId);
    showToast({ type: 'error', message: `통신 문제: 제어 실패 (${reply.message ?? '응답 없음'})` });
    audit({ action: 'Control', tagId, value: written, status: 'error', message: reply.message ?? '응답 없음' });
    return { outcome: 'failed', written };
  } catch (e) {
    useControlStore.getState().unlock(tagId);
    showToast({ type: 'error', message: '통신 문제: 하드웨어 제어 중 시스템 오류가 발생했습니다.' });
    audit({ action: 'Control', tagId, value: written, status: 'error', message: e instanceof ApiError ? e.message : String(e) });
    return { outcome: 'failed', written };
  }
}
