// Accident-free days and the daily facility check list with its signature,
// kept in this window's storage.
import { useState } from 'react';
import { useT } from '../../messages';
import { useConfirm } from '../../frame/Confirm';
import { CHECK_ITEMS, DEFAULT_START, MAINT_KEYS, SIGNER_MAX, accidentFreeDays, donePercent, isoDate, longKoreanDate, parseChecked } from './maintenance';
import './services.css';
import '../../messages/services';

const read = (k: string) => localStorage.getItem(k);

export function MaintenancePanel() {
  const t = useT();
  const [confirm, question] = useConfirm();
  const [start, setStart] = useState(() => read(MAINT_KEYS.start) || DEFAULT_START);
  const [editingStart, setEditingStart] = useState<string | null>(null);
  const [checked, setChecked] = useState(() => parseChecked(read(MAINT_KEYS.checked)));
  const [signer, setSigner] = useState(() => read(MAINT_KEYS.signature) ?? '');
  const [signedOn, setSignedOn] = useState(() => read(MAINT_KEYS.signatureDate) ?? '');
  const [signing, setSigning] = useState<string | null>(null);
  const signed = signer !== '';
  const ok = t('maint.ok');

  const saveStart = (v: string) => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(v)) return;
    setStart(v);
    localStorage.setItem(MAINT_KEYS.start, v);
    setEditingStart(null);
  };

  const tick = async (id: string) => {
    if (signed) {
      await confirm(t('maint.signedTitle'), t('maint.signedMessage'), [ok]);
      return;
    }
    const next = checked.includes(id) ? checked.filter((x) => x !== id) : [...checked, id];
    setChecked(next);
    localStorage.setItem(MAINT_KEYS.checked, JSON.stringify(next));
  };

  const sign = async () => {
    const name = (signing ?? '').trim();
    if (name === '') {
      await confirm(t('maint.inputError'), t('maint.nameNeeded'), [ok]);
      return;
    }
    const date = longKoreanDate(new Date());
    localStorage.setItem(MAINT_KEYS.signature, name);
    localStorage.setItem(MAINT_KEYS.signatureDate, date);
    setSigner(name);
    setSignedOn(date);
    setSigning(null);
    await confirm(t('maint.registered'), t('maint.registeredMessage', name), [ok]);
  };

  const reset = async () => {
    if ((await confirm(t('maint.resetTitle'), t('maint.resetQuestion'), [ok, t('maint.cancel')])) !== ok) return;
    for (const k of [MAINT_KEYS.checked, MAINT_KEYS.signature, MAINT_KEYS.signatureDate]) localStorage.removeItem(k);
    setChecked([]);
    setSigner('');
    setSignedOn('');
    await confirm(t('maint.resetTitle'), t('maint.resetDone'), [ok]);
  };

  return (
    <div className="svc maint" data-testid="maintenance">
      <div className="maint-days">
        <strong data-testid="maint-days">{t('maint.days', accidentFreeDays(start, new Date()))}</strong>
        {editingStart === null ? (
          <div className="svc-row">
            <span className="svc-muted">{t('maint.start', start)}</span>
            <button className="svc-btn" onClick={() => setEditingStart(start)}>
              {t('maint.setStart')}
            </button>
          </div>
        ) : (
          <div className="svc-row">
            <input type="date" value={editingStart} max={isoDate(new Date())} onChange={(e) => setEditingStart(e.target.value)} />
            <button className="svc-btn primary" onClick={() => saveStart(editingStart)}>
              {t('maint.save')}
            </button>
          </div>
        )}
      </div>
      <div className="svc-row">
        <strong className="grow">{t('maint.checklist')}</strong>
        <span data-testid="maint-percent">{t('maint.done', donePercent(checked.length))}</span>
      </div>
      <ul className="maint-list">
        {CHECK_ITEMS.map((id) => (
          <li key={id}>
            <label className="inline">
              <input type="checkbox" checked={checked.includes(id)} onChange={() => void tick(id)} />
              <span>{t(`maint.item.${id}`)}</span>
            </label>
          </li>
        ))}
      </ul>
      {signed ? (
        <p className="svc-ok" data-testid="maint-signed">
          {t('maint.signedBy', signer, signedOn)}
        </p>
      ) : signing !== null ? (
        <div className="svc-row">
          <input type="text" aria-label={t('maint.signer')} placeholder={t('maint.signer')} maxLength={SIGNER_MAX} value={signing} autoFocus onChange={(e) => setSigning(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void sign()} />
          <button className="svc-btn primary" onClick={() => void sign()}>
            {t('maint.signOk')}
          </button>
          <button className="svc-btn" onClick={() => setSigning(null)}>
            {t('maint.cancel')}
          </button>
        </div>
      ) : (
        <button className="svc-btn primary" disabled={checked.length === 0} onClick={() => setSigning('')}>
          {t('maint.sign')}
        </button>
      )}
      <button className="svc-btn" onClick={() => void reset()}>
        {t('maint.reset')}
      </button>
      {question}
    </div>
  );
}
