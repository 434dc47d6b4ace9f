// The tag statistics viewer: the project's tags counted by kind, and the
// alarm and collection counts where the server serves them.
import { useEffect, useState } from 'react';
import { request } from '../../../api/client';
import { useT } from '../../../messages';
import { tagStatistics, type TagStatistics as Stats } from './tagManageLogic';
import { Window } from './windows';
import '../../../messages/tagManage';

interface Extra {
  digitalAlarms: number;
  analogAlarms: number;
  collection: number;
}

const ANALOG_ALARM = ['AI', 'AO', 'AV', 'AD', 'VA'];

async function readJson(path: string): Promise<unknown> {
  try {
    const r = await request<unknown>('GET', path, { timeoutMs: 5000 });
    return r.status === 200 ? r.body : null;
  } catch {
    return null;
  }
}

/** Alarms as a list, {alarms} or a map; history models as a list, {models} or {count}. */
export function extraCounts(alarms: unknown, models: unknown): Extra {
  const a = alarms as { alarms?: unknown } | null;
  const list: unknown[] = Array.isArray(a) ? a : Array.isArray(a?.alarms) ? a.alarms : a && typeof a === 'object' ? Object.values(a) : [];
  let analog = 0;
  let digital = 0;
  for (const x of list) {
    if (!x || typeof x !== 'object') continue;
    const o = x as { type?: unknown; tagType?: unknown };
    if (ANALOG_ALARM.includes(String(o.type ?? o.tagType ?? '').toUpperCase())) analog++;
    else digital++;
  }
  const m = models as { models?: unknown; count?: unknown } | null;
  const collection = Array.isArray(m) ? m.length : Array.isArray(m?.models) ? m.models.length : Number.isFinite(Number(m?.count)) ? Number(m?.count) : 0;
  return { digitalAlarms: digital, analogAlarms: analog, collection };
}

export function TagStatisticsViewer(props: { onClose: () => void }) {
  const t = useT();
  const [stats, setStats] = useState<Stats | null>(null);
  const [extra, setExtra] = useState<Extra>({ digitalAlarms: 0, analogAlarms: 0, collection: 0 });
  useEffect(() => {
    let live = true;
    void (async () => {
      const [tags, alarms, models] = await Promise.all([readJson('/tags'), readJson('/alarms'), readJson('/history-models')]);
      if (!live) return;
      setStats(tagStatistics(tags ?? {}));
      if (alarms !== null && models !== null) setExtra(extraCounts(alarms, models));
    })();
    return () => {
      live = false;
    };
  }, []);
  const figure = (label: string, n: number, id: string) => (
    <div className="tm-stat" data-stat={id}>
      <span>{label}</span>
      <strong>{n}</strong>
    </div>
  );
  return (
    <Window title={t('tm.stat.title')} onClose={props.onClose} onEnter={props.onClose} width={520} testId="tm-statistics">
      <div className="tm-stats" data-testid="tag-statistics">
        {!stats ? (
          <p>{t('tm.stat.loading')}</p>
        ) : (
          <>
            <div className="tm-stat-grid">
              {figure(t('tm.stat.groups'), stats.groups, 'groups')}
              {figure(t('tm.stat.total'), stats.total, 'total')}
              {figure(t('tm.stat.virtual'), stats.virtual, 'virtual')}
              {figure(t('tm.stat.real'), stats.real, 'real')}
              {figure(t('tm.stat.analog'), stats.analog, 'analog')}
              {figure(t('tm.stat.digital'), stats.digital, 'digital')}
              {figure(t('tm.stat.text'), stats.text, 'text')}
            </div>
            <div className="tm-stat-title">{t('tm.stat.alarms')}</div>
            <div className="tm-stat-grid">
              {figure(t('tm.stat.digitalAlarms'), extra.digitalAlarms, 'digitalAlarms')}
              {figure(t('tm.stat.analogAlarms'), extra.analogAlarms, 'analogAlarms')}
              {figure(t('tm.stat.collection'), extra.collection, 'collection')}
            </div>
          </>
        )}
      </div>
      <div className="dialog-buttons">
        <button className="primary" onClick={props.onClose}>
          {t('tm.stat.close')}
        </button>
      </div>
    </Window>
  );
}
