// "비밀번호 변경": the signed-in user's own password. The server checks the
// current one and ends the account's sessions signed in with the old one.
import { useEffect, useRef, useState } from 'react';
import { changePassword } from '../../api/accounts';
import { useAuthStore } from '../../auth/authStore';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { ownPasswordProblem } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

export function PasswordDialog(props: { onClose: () => void }) {
  const t = useT();
  const user = useAuthStore((s) => s.user) ?? '';
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const submit = async () => {
    const problem = ownPasswordProblem(current, next, again);
    if (problem) return setError(problem);
    setError(null);
    const r = await changePassword(user, current, next);
    if (r === null) return setError(t('acc.pw.noServer'));
    if (r.status !== 'success') return setError(typeof r.message === 'string' && r.message ? r.message : t('acc.pw.failed'));
    setDone(true);
    timer.current = setTimeout(props.onClose, 1500);
  };

  return (
    <DialogFrame title={t('acc.pw.title')} onClose={props.onClose} width={420}>
      <form
        className="acc-pwdialog"
        data-testid="password-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <p>{t('acc.pw.intro', user)}</p>
        <label className="acc-field">
          <span>{t('acc.pw.current')}</span>
          <input name="current" type="password" autoFocus value={current} onChange={(e) => setCurrent(e.target.value)} />
        </label>
        <label className="acc-field">
          <span>{t('acc.pw.new')}</span>
          <input name="next" type="password" value={next} onChange={(e) => setNext(e.target.value)} />
        </label>
        <label className="acc-field">
          <span>{t('acc.pw.again')}</span>
          <input name="again" type="password" value={again} onChange={(e) => setAgain(e.target.value)} />
        </label>
        {error && (
          <div className="acc-error" role="alert">
            {error}
          </div>
        )}
        {done && (
          <div className="acc-ok" role="status">
            {t('acc.pw.done')}
          </div>
        )}
        <div className="dialog-buttons">
          <button type="submit" disabled={done}>
            {t('acc.pw.change')}
          </button>
          <button type="button" onClick={props.onClose}>
            {t('cmd.cancel')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
