// "사용자 정보": who is signed in in this window, with the role and rights
// the server gives the session, the account's sign-ins from the access log,
// and the way to its own password change.
import { useEffect, useState } from 'react';
import { getAccessLogs } from '../../api/accounts';
import { useAuthStore } from '../../auth/authStore';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { useT } from '../../messages';
import { isBuiltInAdmin, rightsOf, sessionRole, signInsOf, type Role } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

const PERMS = ['monitoring', 'control', 'admin'] as const;

export function UserProfileDialog(props: { onClose: () => void }) {
  const t = useT();
  const user = useAuthStore((s) => s.user) ?? '';
  const [role, setRole] = useState<Role | null>(null);
  const [signIns, setSignIns] = useState<{ latest: string | null; previous: string | null } | null>(null);

  useEffect(() => {
    let live = true;
    void sessionRole().then((r) => live && setRole(r));
    getAccessLogs()
      .then((logs) => live && setSignIns(signInsOf(logs, user)))
      .catch(() => live && setSignIns({ latest: null, previous: null }));
    return () => {
      live = false;
    };
  }, [user]);

  const rights = role ? rightsOf(role) : null;
  return (
    <DialogFrame title={t('menu.title.user_profile')} onClose={props.onClose} width={460}>
      <div className="acc-profile" data-testid="user-profile">
        <dl>
          <dt>{t('prof.user')}</dt>
          <dd data-testid="profile-user">
            {user}
            {isBuiltInAdmin(user) && <span className="acc-badge">{t('prof.builtIn')}</span>}
          </dd>
          <dt>{t('prof.role')}</dt>
          <dd data-testid="profile-role">{role ? t(`prof.role.${role}`) : '…'}</dd>
          <dt>{t('prof.latest')}</dt>
          <dd data-testid="profile-latest">{signIns ? (signIns.latest ?? t('prof.none')) : '…'}</dd>
          <dt>{t('prof.previous')}</dt>
          <dd data-testid="profile-previous">{signIns ? (signIns.previous ?? t('prof.none')) : '…'}</dd>
        </dl>
        <h4>{t('prof.rights')}</h4>
        <ul className="acc-rights">
          {PERMS.map((p) => (
            <li key={p} data-right={p} data-granted={rights ? String(rights[p]) : undefined} className={rights?.[p] ? 'granted' : ''}>
              <span className="mark" aria-hidden>
                {rights?.[p] ? '✓' : '–'}
              </span>
              <span>
                <strong>{t(`acc.perm.${p}`)}</strong>
                <small>{t(`acc.perm.${p}.hint`)}</small>
              </span>
            </li>
          ))}
        </ul>
        <div className="dialog-buttons">
          <button type="button" className="primary" onClick={() => useShellStore.getState().openDialog('password_change')}>
            {t('prof.changePassword')}
          </button>
          <button type="button" onClick={props.onClose}>
            {t('prof.close')}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
