// The banner over the tag list that links tags whose COM or CH port belongs
// to no configured RTU channel to a channel: the server first answers the
// plan (what is bound, renamed, merged or skipped), and only the user's
// second press carries it out. The window event tells the pages which ids
// changed so they rewrite their bindings.
import { useCallback, useEffect, useState } from 'react';
import { getConfigs } from '../../api/configs';
import { movePort } from '../../api/discovery';
import { getAllTags } from '../../api/tags';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { linkTargets, linksOf, planIsLossy, planOf, unlinkedPorts, type MovePlan, type RtuLink } from './discoveryLogic';
import './discovery.css';
import '../../messages/discovery';

export const PORT_TAGS_MOVED = 'ombrel:port-tags-moved';

/**
 * Mount it above the tag list of the tag management dialog in edit mode.
 * `reloadKey` changes when the tag list was reloaded; `onMoved` is called
 * after tags were linked, so the dialog reloads its list.
 */
export function ChannelLinkBanner(props: { edit: boolean; reloadKey?: unknown; onMoved?: () => void }) {
  const t = useT();
  const [ports, setPorts] = useState<Array<{ port: string; count: number }>>([]);
  const [targets, setTargets] = useState<Array<{ channel: string; port: string }>>([]);
  const [hasRtu, setHasRtu] = useState(false);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [renameIds, setRenameIds] = useState(false);
  const [plan, setPlan] = useState<MovePlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const [configs, tags] = await Promise.all([getConfigs(), getAllTags()]);
      const rtu = linksOf(configs.rtuConfig) as RtuLink[];
      const p = unlinkedPorts(tags, rtu);
      const tg = linkTargets(rtu);
      setHasRtu(rtu.length > 0);
      setPorts(p);
      setTargets(tg);
      setFrom((f) => (p.some((x) => x.port === f) ? f : p[0]?.port ?? ''));
      setTo((c) => (tg.some((x) => x.channel === c) ? c : tg[0]?.channel ?? ''));
    } catch {
      setPorts([]);
    }
  }, []);
  useEffect(() => {
    if (props.edit) void load();
  }, [props.edit, props.reloadKey, load]);

  if (!props.edit || !hasRtu || ports.length === 0) return null;
  const target = targets.find((x) => x.channel === to);
  const targetText = target ? `${target.channel} (${target.port})` : to;

  const preview = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await movePort({ from, to, apply: false, renameIds });
      setPlan(planOf(r.plan));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const apply = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await movePort({ from, to, apply: true, renameIds });
      window.dispatchEvent(new CustomEvent(PORT_TAGS_MOVED, { detail: { from, to, map: r.map ?? {} } }));
      const bound = (r.result?.bound ?? 0) + (r.result?.renamed ?? 0);
      showToast({ type: 'success', label: t('link.toastLabel'), message: t('link.done', from, targetText, bound, r.result?.merged ?? 0) });
      setPlan(null);
      props.onMoved?.();
      await load();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  const linked = plan ? plan.bind.length + plan.rename.length : 0;
  return (
    <div className="link-banner" role="region" aria-label={t('link.toastLabel')} data-testid="channel-link-banner">
      <div>{t('link.banner', ports.map((p) => t('link.portCount', p.port, p.count)).join(', '))}</div>
      {targets.length === 0 ? (
        <div className="disc-muted">{t('link.saveFirst')}</div>
      ) : (
        <div className="link-form">
          <select aria-label={t('link.port')} value={from} onChange={(e) => (setFrom(e.target.value), setPlan(null))}>
            {ports.map((p) => (
              <option key={p.port} value={p.port}>
                {p.port}
              </option>
            ))}
          </select>
          <span>→</span>
          <select aria-label={t('link.target')} value={to} onChange={(e) => (setTo(e.target.value), setPlan(null))}>
            {targets.map((x) => (
              <option key={x.channel} value={x.channel}>
                {x.channel} ({x.port})
              </option>
            ))}
          </select>
          <label className="inline">
            <input type="checkbox" checked={renameIds} onChange={(e) => (setRenameIds(e.target.checked), setPlan(null))} />
            {t('link.renameIds')}
          </label>
          <button onClick={() => void preview()} disabled={busy || !from || !to}>
            {t('link.preview')}
          </button>
        </div>
      )}
      {plan && (
        <div className="link-plan" data-testid="link-plan">
          <details>
            <summary>{t('link.bind', linked)}</summary>
            <div className="disc-muted">{t('link.bindNote', targetText)}</div>
            <ul>
              {[...plan.bind, ...plan.rename].map((e) => (
                <li key={e.id}>
                  {e.name ?? e.id} <span className="mono">{e.id}</span>
                  {(e as { newId?: string }).newId ? <span className="mono"> → {(e as { newId?: string }).newId}</span> : null}
                </li>
              ))}
            </ul>
          </details>
          <details>
            <summary>{t('link.merge', plan.merge.length)}</summary>
            <ul>
              {plan.merge.map((e) => (
                <li key={e.id}>
                  {e.name ?? e.id} <span className="mono">{e.id} → {e.into}</span>
                </li>
              ))}
            </ul>
          </details>
          <details>
            <summary>{t('link.skip', plan.skip.length)}</summary>
            <div className="disc-muted">{t('link.skipNote')}</div>
            <ul>
              {plan.skip.map((e) => (
                <li key={e.id}>
                  {e.name ?? e.id} <span className="mono">{e.id}</span> {e.reason}
                </li>
              ))}
            </ul>
          </details>
          <div className={planIsLossy(plan) ? 'link-warn' : 'disc-muted'}>{planIsLossy(plan) ? t('link.warnLossy') : t('link.warnSafe')}</div>
          <button className="primary" onClick={() => void apply()} disabled={busy || linked + plan.merge.length === 0}>
            {t('link.apply', linked + plan.merge.length)}
          </button>
        </div>
      )}
      {error && (
        <div className="disc-notice n-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
