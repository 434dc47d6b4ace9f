// "계정 보안": the project's accounts with their three permissions, for the
// built-in administrator account. The server checks the right of every
// request again.
import { useCallback, useEffect, useState } from 'react';
import { changePassword, createUser, deleteUser, getUsers, updateUser, type Account, type Permissions } from '../../api/accounts';
import { useAuthStore } from '../../auth/authStore';
import { DialogFrame } from '../../frame/DialogFrame';
import { showToast } from '../../live/toast';
import { useT, type MessageKey } from '../../messages';
import { DEFAULT_PERMISSIONS, editPasswordProblem, isBuiltInAdmin, newAccountProblem } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

const PERMS: ReadonlyArray<[keyof Permissions, MessageKey, MessageKey]> = [
  ['monitoring', 'acc.perm.monitoring', 'acc.perm.monitoring.hint'],
  ['control', 'acc.perm.control', 'acc.perm.control.hint'],
  ['admin', 'acc.perm.admin', 'acc.perm.admin.hint'],
];

interface Form {
  /** The id the account had when chosen; null for a new one. */
  oldId: string | null;
  userId: string;
  password: string;
  confirm: string;
  current: string;
  next: string;
  again: string;
  permissions: Permissions;
}

const blank = (): Form => ({ oldId: null, userId: '', password: '', confirm: '', current: '', next: '', again: '', permissions: { ...DEFAULT_PERMISSIONS } });
const formOf = (a: Account): Form => ({ ...blank(), oldId: a.userId, userId: a.userId, permissions: { ...DEFAULT_PERMISSIONS, ...a.permissions } });

export function AccountDialog(props: { onClose: () => void }) {
  const t = useT();
  const me = useAuthStore((s) => s.user);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [form, setForm] = useState<Form | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async (select?: string) => {
    try {
      const list = await getUsers();
      setAccounts(list);
      const pick = list.find((a) => a.userId === select);
      if (pick) setForm(formOf(pick));
      return list;
    } catch (e) {
      setError(t('acc.saveFailed', e instanceof Error ? e.message : String(e)));
      return [];
    }
  }, [t]);

  useEffect(() => {
    void reload(me ?? undefined);
  }, [reload, me]);

  const edit = (patch: Partial<Form>) => setForm((f) => (f ? { ...f, ...patch } : f));

  const save = async () => {
    if (!form) return;
    setError(null);
    try {
      if (form.oldId === null) {
        const problem = newAccountProblem(form.userId, form.password, form.confirm);
        if (problem) return setError(problem);
        await createUser(form.userId.trim(), form.password, form.permissions);
      } else {
        const problem = editPasswordProblem(form.current, form.next, form.again);
        if (problem) return setError(problem);
        if (form.next) {
          // The current password is checked before anything else changes.
          const r = await changePassword(form.oldId, form.current, form.next);
          if (r === null) return setError(t('acc.pw.noServer'));
          if (r.status !== 'success') return setError(typeof r.message === 'string' && r.message ? r.message : t('acc.pw.failed'));
        }
        const id = isBuiltInAdmin(form.oldId) ? form.oldId : form.userId.trim();
        await updateUser(form.oldId, id, form.permissions);
      }
      showToast({ type: 'success', message: t('acc.saved') });
      await reload(form.oldId === null ? form.userId.trim() : isBuiltInAdmin(form.oldId) ? form.oldId : form.userId.trim());
    } catch (e) {
      setError(t('acc.saveFailed', e instanceof Error ? e.message : String(e)));
    }
  };

  const remove = async () => {
    if (!form?.oldId) return;
    if (isBuiltInAdmin(form.oldId)) return setError(t('acc.deleteAdmin'));
    if (!window.confirm(t('acc.deleteAsk'))) return;
    try {
      await deleteUser(form.oldId);
      setForm(null);
      await reload();
    } catch (e) {
      setError(t('acc.deleteFailed', e instanceof Error ? e.message : String(e)));
    }
  };

  const adminLocked = form?.oldId != null && isBuiltInAdmin(form.oldId);

  return (
    <DialogFrame title={t('menu.title.tools_account')} onClose={props.onClose} width={860} height={620}>
      <div className="acc" data-testid="account-dialog">
        <div className="acc-list">
          <div className="acc-list-head">{t('acc.list')}</div>
          <ul role="listbox" aria-label={t('acc.list')}>
            {accounts.map((a) => (
              <li key={a.userId} role="option" aria-selected={form?.oldId === a.userId} className={form?.oldId === a.userId ? 'selected' : ''} data-user={a.userId} onClick={() => setForm(formOf(a))}>
                <strong>{a.userId}</strong>
                <span className="acc-perms">{PERMS.filter(([k]) => a.permissions?.[k]).map(([, c]) => t(c)).join(' · ')}</span>
              </li>
            ))}
          </ul>
          <button onClick={() => setForm(blank())}>{t('acc.new')}</button>
        </div>
        <div className="acc-editor">
          {!form ? (
            <div className="acc-note">{t('acc.pick')}</div>
          ) : (
            <>
              <h3>{form.oldId === null ? t('acc.new') : t('acc.editTitle')}</h3>
              <label className="acc-field">
                <span>{t('acc.id')}</span>
                <input name="userId" value={form.userId} disabled={adminLocked} onChange={(e) => edit({ userId: e.target.value })} />
              </label>
              {form.oldId === null && (
                <>
                  <label className="acc-field">
                    <span>{t('acc.password')}</span>
                    <input name="password" type="password" value={form.password} onChange={(e) => edit({ password: e.target.value })} />
                  </label>
                  <label className="acc-field">
                    <span>{t('acc.confirm')}</span>
                    <input name="confirm" type="password" value={form.confirm} onChange={(e) => edit({ confirm: e.target.value })} />
                  </label>
                </>
              )}
              <fieldset className="acc-perms-set">
                <legend>{t('acc.permissions')}</legend>
                {PERMS.map(([k, caption, hint]) => (
                  <label key={k} className="inline acc-perm">
                    <input type="checkbox" name={`perm-${k}`} checked={!!form.permissions[k]} onChange={(e) => edit({ permissions: { ...form.permissions, [k]: e.target.checked } })} />
                    <span>
                      <strong>{t(caption)}</strong> <small>{t(hint)}</small>
                    </span>
                  </label>
                ))}
              </fieldset>
              {form.oldId !== null && (
                <details className="acc-pw">
                  <summary>{t('acc.pwSection')}</summary>
                  <label className="acc-field">
                    <span>{t('acc.pw.current')}</span>
                    <input name="current" type="password" value={form.current} onChange={(e) => edit({ current: e.target.value })} />
                  </label>
                  <label className="acc-field">
                    <span>{t('acc.pw.new')}</span>
                    <input name="next" type="password" value={form.next} onChange={(e) => edit({ next: e.target.value })} />
                  </label>
                  <label className="acc-field">
                    <span>{t('acc.pw.again')}</span>
                    <input name="again" type="password" value={form.again} onChange={(e) => edit({ again: e.target.value })} />
                  </label>
                </details>
              )}
              {error && (
                <div className="acc-error" role="alert">
                  {error}
                </div>
              )}
              <div className="acc-buttons">
                <button onClick={() => void save()}>{t('acc.save')}</button>
                {form.oldId !== null && <button onClick={() => void remove()}>{t('acc.delete')}</button>}
              </div>
            </>
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        <button onClick={props.onClose}>{t('cmd.close')}</button>
      </div>
    </DialogFrame>
  );
}
