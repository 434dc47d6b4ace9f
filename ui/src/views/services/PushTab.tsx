// The central service's endpoints, the site key and the telemetry period.
// Endpoints are checked with the relay's own rules before anything is
// stored; the site key is never shown back, only whether one is set.
import { useEffect, useState } from 'react';
import { isDesktop } from '../../bridge';
import { useT } from '../../messages';
import { CENTRAL_HOST, ENDPOINT_KEYS, INTERVAL_CHOICES_S, KEYS, defaultEndpoint, endpointProblem, normaliseEndpoint, type EndpointKind } from './edgeSettings';
import { INTERVAL_EVENT, METHOD_EVENT, endpoints, readSiteKey, saveSiteKey, storeSetting } from './mobileSettings';
import '../../messages/services';

const KINDS: readonly EndpointKind[] = ['telemetry', 'alarms', 'heartbeat'];

export function PushTab(props: { interval: number; onInterval: (s: number) => void }) {
  const t = useT();
  const [urls, setUrls] = useState<Record<EndpointKind, string>>(endpoints);
  const [keySet, setKeySet] = useState<boolean | null>(null);
  const [newKey, setNewKey] = useState('');
  const [interval, setIntervalS] = useState(props.interval);
  const [note, setNote] = useState<{ kind: 'ok' | 'error'; text: string } | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    void readSiteKey().then((k) => setKeySet(k !== null));
  }, []);

  const problems = Object.fromEntries(KINDS.map((k) => [k, endpointProblem(normaliseEndpoint(k, urls[k]))])) as Record<EndpointKind, ReturnType<typeof endpointProblem>>;
  const invalid = KINDS.some((k) => problems[k] !== null);

  const save = async () => {
    if (invalid || saving) return;
    setSaving(true);
    setNote(null);
    try {
      // The key first: when the desktop program refuses it, nothing else of this save is kept either.
      if (newKey !== '') {
        await saveSiteKey(newKey);
        setNewKey('');
        setKeySet(true);
      }
      const normal = Object.fromEntries(KINDS.map((k) => [k, normaliseEndpoint(k, urls[k])])) as Record<EndpointKind, string>;
      for (const k of KINDS) storeSetting(ENDPOINT_KEYS[k], normal[k]);
      setUrls(normal);
      storeSetting(KEYS.interval, String(interval * 1000));
      storeSetting(KEYS.method, 'http');
      props.onInterval(interval);
      window.dispatchEvent(new Event(INTERVAL_EVENT));
      window.dispatchEvent(new Event(METHOD_EVENT));
      setNote({ kind: 'ok', text: t('mob.push.saved') });
    } catch (e) {
      setNote({ kind: 'error', text: e instanceof Error ? e.message : String(e) });
    } finally {
      setSaving(false);
    }
  };

  const problemText = (p: ReturnType<typeof endpointProblem>) =>
    p === 'scheme' ? t('mob.push.scheme') : p === 'host' ? t('mob.push.host', CENTRAL_HOST) : p === 'path' ? t('mob.push.path') : null;

  return (
    <div className="svc mobile-push" data-testid="mobile-push">
      <strong>{t('mob.push.title')}</strong>
      {KINDS.map((k) => {
        const text = problemText(problems[k]);
        return (
          <label key={k} className="svc-field">
            <span>{t(`mob.push.${k}`)}</span>
            <input
              type="text"
              name={`url-${k}`}
              placeholder={defaultEndpoint(k)}
              value={urls[k]}
              aria-invalid={text !== null}
              onChange={(e) => setUrls({ ...urls, [k]: e.target.value })}
            />
            {text && (
              <span className="svc-field-error" role="alert">
                {text}
              </span>
            )}
          </label>
        );
      })}
      <label className="svc-field">
        <span>{t('mob.push.siteKey')}</span>
        <span className="svc-muted" data-testid="site-key-state">
          {!isDesktop() ? t('mob.push.keyDesktopOnly') : keySet ? t('mob.push.keySet') : t('mob.push.keyUnset')}
        </span>
        <input
          type="password"
          name="site-key"
          autoComplete="new-password"
          disabled={!isDesktop()}
          value={newKey}
          placeholder="vt_..."
          onChange={(e) => setNewKey(e.target.value.trim())}
        />
      </label>
      <label className="svc-field">
        <span>{t('mob.push.interval')}</span>
        <select name="interval" value={interval} onChange={(e) => setIntervalS(Number(e.target.value))}>
          {INTERVAL_CHOICES_S.map((s) => (
            <option key={s} value={s}>
              {s >= 60 ? t('mob.push.m', s / 60) : t('mob.push.s', s)}
            </option>
          ))}
        </select>
      </label>
      {note && <p className={note.kind === 'ok' ? 'svc-ok' : 'svc-error'}>{note.text}</p>}
      <div className="svc-buttons">
        <button className="primary" disabled={invalid || saving} onClick={() => void save()}>
          {t('mob.push.save')}
        </button>
      </div>
    </div>
  );
}
