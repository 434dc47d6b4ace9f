// The history model chooser of the trend view and the report table.
import { useMemo, useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import type { HistoryModel } from './trendLogic';
import '../../messages/trend';

export const modelKey = (m: HistoryModel, i: number) => m.id ?? `${m.name ?? ''}#${i}`;

export function ModelPicker(props: { models: readonly HistoryModel[]; initial?: readonly string[]; onDone: (chosen: HistoryModel[] | null) => void }) {
  const t = useT();
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(props.initial ?? []));
  const shown = useMemo(
    () => props.models.map((m, i) => ({ m, key: modelKey(m, i) })).filter(({ m }) => (m.name ?? '').toLowerCase().includes(search.trim().toLowerCase())),
    [props.models, search],
  );
  const toggle = (k: string) =>
    setChosen((s) => {
      const n = new Set(s);
      if (n.has(k)) n.delete(k);
      else n.add(k);
      return n;
    });
  const done = () => props.onDone(props.models.filter((m, i) => chosen.has(modelKey(m, i))));
  return (
    <DialogFrame title={t('trend.pick.title')} onClose={() => props.onDone(null)} width={520} height={560}>
      <div className="trend-pick" data-testid="model-picker">
        {props.models.length === 0 ? (
          <div className="trend-pick-empty">
            <p>{t('trend.pick.empty')}</p>
            <p>{t('trend.pick.hint1')}</p>
            <p>{t('trend.pick.hint2')}</p>
          </div>
        ) : (
          <>
            <div className="trend-pick-bar">
              <span>{t('trend.pick.count', props.models.length)}</span>
              <input placeholder={t('trend.pick.search')} value={search} onChange={(e) => setSearch(e.target.value)} autoFocus />
              <button onClick={() => setChosen(new Set(shown.map((s) => s.key)))}>{t('trend.pick.all')}</button>
              <button onClick={() => setChosen(new Set())}>{t('trend.pick.none')}</button>
            </div>
            <ul className="trend-pick-list">
              {shown.map(({ m, key }) => (
                <li key={key}>
                  <label>
                    <input type="checkbox" checked={chosen.has(key)} onChange={() => toggle(key)} />
                    <span className="trend-pick-name">{m.name ?? key}</span>
                    <span className="trend-pick-tags">{t('trend.pick.tags', (m.tags ?? []).length)}</span>
                  </label>
                </li>
              ))}
            </ul>
          </>
        )}
        <div className="trend-pick-actions">
          <button onClick={() => props.onDone(null)}>{t('trend.pick.cancel')}</button>
          <button className="primary" disabled={chosen.size === 0} onClick={done}>
            {t('trend.pick.add', chosen.size)}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
