// Which tags the mobile server sends and under which standard alias. Edits
// stay in the page until "변경사항 일괄 저장"; a press on a row flips it and
// paints the rows the pointer crosses while held.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { exposedTags, putTag } from '../../api/services';
import { getAllTags, type TagRecord } from '../../api/tags';
import { useT } from '../../messages';
import { ALIAS_GROUPS, GROUP_ORDER, aliasGroupOf, groupRows, matches, moveGroup, rowsOf, saveRequests, type AliasEntry, type ExposureRow } from './exposure';
import { exportExposure, importExposure } from './exposureWorkbook';
import { onFilePicked } from '../../frame/filePick';
import '../../messages/services';

const LIVE_MS = 2000;
const UNSET = '__unset__';
const CUSTOM = '__custom__';

export function ExposureTab(props: { catalogue: AliasEntry[] }) {
  const t = useT();
  const [loaded, setLoaded] = useState<ExposureRow[] | null>(null);
  const [rows, setRows] = useState<ExposureRow[]>([]);
  const [edit, setEdit] = useState(false);
  const [search, setSearch] = useState('');
  const [onlySelected, setOnlySelected] = useState(false);
  const [order, setOrder] = useState<string[]>([...GROUP_ORDER]);
  const [live, setLive] = useState(false);
  const [aliasSearch, setAliasSearch] = useState('');
  const [liveValues, setLiveValues] = useState<Record<string, TagRecord>>({});
  const [saving, setSaving] = useState(false);
  const [note, setNote] = useState<{ kind: 'ok' | 'error'; text: string } | null>(null);
  const paint = useRef<boolean | null>(null);

  /** Reads the table; the edits of `keep` (rows the server refused) stay on top of what it answers. */
  const load = useCallback(async (keep: readonly ExposureRow[] = []) => {
    try {
      const r = rowsOf(await getAllTags());
      const kept = new Map(keep.map((k) => [k.key, k]));
      setLoaded(r);
      setRows(r.map((x) => (kept.has(x.key) ? { ...x, alias: kept.get(x.key)!.alias, mobileExpose: kept.get(x.key)!.mobileExpose } : x)));
    } catch (e) {
      setLoaded([]);
      setNote({ kind: 'error', text: e instanceof Error ? e.message : String(e) });
    }
  }, []);
  useEffect(() => void load(), [load]);
  const saveRef = useRef<() => void>(() => undefined);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
        e.preventDefault();
        saveRef.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    const end = () => (paint.current = null);
    window.addEventListener('pointerup', end);
    return () => window.removeEventListener('pointerup', end);
  }, []);

  useEffect(() => {
    if (!live) return;
    const read = async () => {
      const tags = await exposedTags(4000).catch(() => null);
      if (!tags) return;
      const out: Record<string, TagRecord> = {};
      for (const r of rowsOf(tags)) out[r.key] = r.record;
      setLiveValues(out);
    };
    void read();
    const timer = setInterval(() => void read(), LIVE_MS);
    return () => clearInterval(timer);
  }, [live]);

  const setRow = (key: string, part: Partial<ExposureRow>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...part } : r)));
  const visible = useMemo(() => rows.filter((r) => matches(r, search) && (edit ? !onlySelected || r.mobileExpose : r.mobileExpose)), [rows, search, edit, onlySelected]);
  const groups = groupRows(visible, order);
  const catalogueKeys = new Set(props.catalogue.map((e) => e.alias_key));
  const offered = props.catalogue.filter((e) => {
    const q = aliasSearch.trim().toLowerCase();
    return q === '' || `${e.alias_key} (${e.description})`.toLowerCase().includes(q);
  });

  const setAll = (on: boolean) => {
    const keys = new Set(rows.filter((r) => matches(r, search)).map((r) => r.key));
    setRows((rs) => rs.map((r) => (keys.has(r.key) ? { ...r, mobileExpose: on } : r)));
  };

  const save = async () => {
    if (!loaded || saving) return;
    setNote(null);
    const { rows: next, requests } = saveRequests(loaded, rows);
    setRows(next);
    if (requests.length === 0) {
      setNote({ kind: 'ok', text: t('mob.tags.noChange') });
      return;
    }
    setSaving(true);
    try {
      const answers = await Promise.all(requests.map((q) => putTag(q.key, q.body)));
      const refused = new Set<string>();
      answers.forEach((a, i) => {
        if (a.body?.status === 'success') return;
        console.error('[mobile] tag save refused', requests[i].key, a.status, a.body);
        refused.add(requests[i].key);
      });
      setNote(refused.size === 0 ? { kind: 'ok', text: t('mob.tags.saved', requests.length) } : { kind: 'error', text: t('mob.tags.partFailed', refused.size) });
      await load(next.filter((r) => refused.has(r.key)));
    } catch (e) {
      setNote({ kind: 'error', text: t('mob.tags.saveError', e instanceof Error ? e.message : String(e)) });
    } finally {
      setSaving(false);
    }
  };

  saveRef.current = () => void save();

  const onImport = async (file: File) => {
    setNote(null);
    try {
      const r = await importExposure(await file.arrayBuffer(), rows);
      setRows(r.rows);
      setNote({ kind: 'ok', text: t('mob.tags.imported', r.count) });
    } catch {
      setNote({ kind: 'error', text: t('mob.tags.importFailed') });
    }
  };

  const chooseAlias = (r: ExposureRow, v: string) => {
    if (v === CUSTOM) return;
    if (v === UNSET) setRow(r.key, { alias: '', mobileExpose: false });
    else setRow(r.key, { alias: v, mobileExpose: true });
  };

  return (
    <div className="svc mobile-tags" data-testid="mobile-tags" data-edit={String(edit)}>
      <div className="svc-row">
        <strong className="grow">{t('mob.tags.title')}</strong>
        <input type="search" className="tags-search" placeholder={t('mob.tags.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        {edit && (
          <label className="inline">
            <input type="checkbox" checked={onlySelected} onChange={(e) => setOnlySelected(e.target.checked)} />
            {t('mob.tags.onlySelected')}
          </label>
        )}
        <label className="inline">
          <input type="checkbox" checked={live} onChange={(e) => setLive(e.target.checked)} />
          {t('mob.tags.live')}
        </label>
        <button className={`svc-btn ${edit ? 'active' : ''}`} onClick={() => setEdit(!edit)}>
          {edit ? t('mob.tags.endEdit') : t('mob.tags.edit')}
        </button>
        {edit && (
          <>
            <button className="svc-btn" onClick={() => setAll(true)}>
              {t('mob.tags.all')}
            </button>
            <button className="svc-btn" onClick={() => setAll(false)}>
              {t('mob.tags.none')}
            </button>
            {props.catalogue.length > 0 && (
              <input type="search" aria-label={t('mob.tags.choose')} placeholder={t('mob.tags.chooseSearch')} value={aliasSearch} onChange={(e) => setAliasSearch(e.target.value)} />
            )}
            <button className="svc-btn" onClick={() => void exportExposure(rows)}>
              {t('mob.tags.exportXlsx')}
            </button>
            <label className="svc-btn file-btn">
              {t('mob.tags.importXlsx')}
              <input
                type="file"
                accept=".xlsx,.xls"
                hidden
                onChange={onFilePicked(onImport)}
              />
            </label>
          </>
        )}
        <button className="svc-btn primary" disabled={saving || loaded === null} onClick={() => void save()}>
          {saving ? t('mob.tags.saving') : t('mob.tags.save')}
        </button>
      </div>
      {note && (
        <p className={note.kind === 'ok' ? 'svc-ok' : 'svc-error'} role={note.kind === 'ok' ? 'status' : 'alert'} data-testid="tags-note">
          {note.text}
        </p>
      )}
      <div className="svc-table">
        <table>
          <thead>
            <tr>
              <th>{t('mob.tags.col.name')}</th>
              <th>{t('mob.tags.col.type')}</th>
              <th>{t('mob.tags.col.address')}</th>
              <th>{t('mob.tags.col.alias')}</th>
              {live && <th>{t('mob.tags.col.value')}</th>}
              <th>{t('mob.tags.col.expose')}</th>
            </tr>
          </thead>
          {groups.map((g) => (
            <tbody key={g.type}>
              <tr className="group-head">
                <td colSpan={live ? 6 : 5}>
                  <strong>{(GROUP_ORDER as readonly string[]).includes(g.type) ? t(`mob.group.${g.type as (typeof GROUP_ORDER)[number]}`) : g.type}</strong>{' '}
                  <span className="svc-muted">{t('mob.tags.count', g.rows.length)}</span>
                  {order.includes(g.type) && (
                    <span className="group-move">
                      <button aria-label="▲" onClick={() => setOrder(moveGroup(order, g.type, -1))}>
                        ▲
                      </button>
                      <button aria-label="▼" onClick={() => setOrder(moveGroup(order, g.type, 1))}>
                        ▼
                      </button>
                    </span>
                  )}
                </td>
              </tr>
              {g.rows.map((r) => {
                const lv = liveValues[r.key];
                return (
                  <tr
                    key={r.key}
                    data-tag-key={r.key}
                    data-exposed={String(r.mobileExpose)}
                    className={r.mobileExpose ? 'exposed' : ''}
                    onPointerDown={(e) => {
                      if (!edit || (e.target as HTMLElement).closest('input,select,button')) return;
                      e.preventDefault();
                      paint.current = !r.mobileExpose;
                      setRow(r.key, { mobileExpose: paint.current });
                    }}
                    onPointerEnter={() => {
                      if (edit && paint.current !== null && r.mobileExpose !== paint.current) setRow(r.key, { mobileExpose: paint.current });
                    }}
                  >
                    <td>{r.name || r.key}</td>
                    <td>{r.type}</td>
                    <td>{r.address || '-'}</td>
                    <td>
                      {edit ? (
                        <div className="svc-row alias-cell">
                          <input type="text" name={`alias-${r.key}`} placeholder={t('mob.tags.aliasHint')} value={r.alias} onChange={(e) => setRow(r.key, { alias: e.target.value })} />
                          <select
                            aria-label={t('mob.tags.choose')}
                            value={r.alias === '' ? UNSET : catalogueKeys.has(r.alias) ? r.alias : CUSTOM}
                            onChange={(e) => chooseAlias(r, e.target.value)}
                          >
                            <option value={UNSET}>{t('mob.tags.unset')}</option>
                            {ALIAS_GROUPS.map((grp) => {
                              const list = props.catalogue.filter((e) => aliasGroupOf(e) === grp && (e.alias_key === r.alias || offered.includes(e)));
                              return list.length === 0 ? null : (
                                <optgroup key={grp} label={t(`mob.alias.${grp}`)}>
                                  {list.map((e) => (
                                    <option key={e.alias_key} value={e.alias_key}>
                                      {`${e.alias_key} (${e.description})`}
                                    </option>
                                  ))}
                                </optgroup>
                              );
                            })}
                            {r.alias !== '' && !catalogueKeys.has(r.alias) && <option value={CUSTOM}>{t('mob.tags.custom')}</option>}
                          </select>
                        </div>
                      ) : (
                        r.alias
                      )}
                    </td>
                    {live && <td>{lv ? `${String(lv.value ?? '-')} (${String(lv.quality ?? '-')})` : '-'}</td>}
                    <td>
                      <input type="checkbox" aria-label={`${t('mob.tags.col.expose')} ${r.key}`} checked={r.mobileExpose} disabled={!edit} onChange={(e) => setRow(r.key, { mobileExpose: e.target.checked })} />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          ))}
        </table>
        {groups.length === 0 && loaded !== null && <p className="svc-muted pad">{t('mob.tags.empty')}</p>}
      </div>
    </div>
  );
}
