// The one control handler of the monitoring view: rate limit, approval, the
// component's own write expression, the write, and its toast and audit entry
// (the desktop's log keeps only what the server's control log has not).
// Nothing shows the new value before the server has answered: while the
// write waits the component is marked pending, and only a done write puts
// the value into the live store (held for a while against older polls).
import { ApiError, apiSession } from '../api/client';
import { controlGrant, postControl } from '../api/control';
import { useAuthStore } from '../auth/authStore';
import { invokeQuiet, isDesktop } from '../bridge';
import { refreshTagMap } from '../live/feeds';
import { useTagStore } from '../live/tagStore';
import { showToast } from '../live/toast';
import { t } from '../messages';
import { applyWriteExpression, controlLockMs, mayControl, needsApproval, rateCheck, type ControlGrant } from '../pages/control';
import type { PageComponent } from '../pages/model';
import { findTag, type ValueSources } from '../pages/values';
import { useControlStore, type AuditEntry } from './controlStore';

// `server`: the server's control log has the entry already (every write its
// control route answered); the desktop's own log then gets no second row.
function audit(e: Omit<AuditEntry, 'time'>, server?: boolean): void {
  const entry = { ...e, time: Date.now() };
  useControlStore.getState().addAudit(entry);
  if (isDesktop() && !server)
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

/** Who the control log names for a write from this page: the desktop process keeps no session of its own, so the page names who acted. */
export function actingAccount(): string | undefined {
  return isDesktop() ? (useAuthStore.getState().user ?? undefined) : undefined;
}

export type WriteOutcome = 'written' | 'failed' | 'refused' | 'blocked' | 'cancelled';

// A grant belongs to one session: a new sign-in learns it again.
const sessionKey = () => `${useAuthStore.getState().user ?? ''}\n${apiSession.getState().token ?? ''}`;

function knownGrant(): ControlGrant | null {
  const g = useControlStore.getState().grant;
  return g && g.session === sessionKey() ? g.grant : null;
}

/** Learns once per session what the server grants this window; a refused write teaches it too. */
export async function learnGrant(): Promise<void> {
  const session = sessionKey();
  if (useControlStore.getState().grant?.session === session) return;
  const grant = await controlGrant();
  if (sessionKey() === session) useControlStore.getState().setGrant(session, grant);
}

/** Whether this window offers control to the signed-in account. */
export function controlOffered(): boolean {
  return mayControl(knownGrant());
}

// A click can come before the first tag list arrived; the write must name
// the tag's group, so an unknown one is looked up once more before giving up.
export async function writeGroupOf(tagId: string, sources: Pick<ValueSources, 'tagMap' | 'index'>): Promise<string | null> {
  const known = findTag(tagId, sources).group;
  if (known) return known;
  await refreshTagMap();
  const group = findTag(tagId, useTagStore.getState()).group;
  if (!group) showToast({ type: 'error', message: t('components.click.unknownTag', tagId) });
  return group;
}

/** Writes `value` to the tag `tagId` of type group `group` on behalf of component `c`. */
export async function controlWrite(c: PageComponent, group: string, tagId: string, value: number | string): Promise<{ outcome: WriteOutcome; written: number | string }> {
  const store = useControlStore.getState();
  const now = Date.now();
  const r = rateCheck(store.rate, `${group}_${tagId}`, now);
  store.setRate(r.log);
  if (!r.allowed) {
    showToast({ type: 'error', message: t('control.blocked') });
    audit({ action: 'Control Blocked', tagId, value, status: 'blocked', message: 'Too many requests in 5s' });
    return { outcome: 'blocked', written: value };
  }
  store.begin(c.id, now);
  try {
    if (needsApproval(group, isDesktop()) && !(await askApproval(group, tagId, value))) {
      audit({ action: 'Control Cancelled', tagId, value, status: 'warning', message: 'User cancelled approval' });
      return { outcome: 'cancelled', written: value };
    }
    const written = applyWriteExpression(c, value);
    let reply;
    try {
      reply = await postControl(group, tagId, written, actingAccount());
    } catch (e) {
      showToast({ type: 'error', message: t('control.systemError') });
      audit({ action: 'Control', tagId, value: written, status: 'error', message: e instanceof ApiError ? e.message : String(e) });
      return { outcome: 'failed', written };
    }
    if (reply.kind === 'success') {
      useControlStore.getState().lock(tagId, written, Date.now() + controlLockMs(null));
      useTagStore.getState().live([{ key: tagId, value: written }]);
      const toast = truthy(written) ? c.toastOn : c.toastOff;
      showToast({ type: 'success', message: typeof toast === 'string' && toast !== '' ? toast : t('control.success') });
      audit({ action: 'Control', tagId, value: written, status: 'normal', message: 'success' }, reply.audited);
      return { outcome: 'written', written };
    }
    if (reply.kind === 'refused-account' || reply.kind === 'refused-server') {
      // The server will refuse again: stop offering control in this window.
      const byAccount = reply.kind === 'refused-account';
      const grant = knownGrant() ?? { account: null, webSwitch: null };
      useControlStore.getState().setGrant(sessionKey(), byAccount ? { ...grant, account: false } : { ...grant, webSwitch: false });
      showToast({ type: 'error', message: byAccount ? t('control.refused.account') : t('control.refused.server', reply.message ?? '') });
      audit({ action: 'Control Refused', tagId, value: written, status: 'blocked', message: reply.message ?? 'refused' }, reply.audited);
      return { outcome: 'refused', written };
    }
    showToast({ type: 'error', message: t('control.failed', reply.message ?? t('control.noAnswer')) });
    audit({ action: 'Control', tagId, value: written, status: 'error', message: reply.message ?? t('control.noAnswer') }, reply.audited);
    return { outcome: 'failed', written };
  } finally {
    useControlStore.getState().end(c.id);
  }
}
