// The tag browser: choose a tag, create virtual tags, delete tags. Its map
// and values are the live tag store's, like every other view's: its own
// reads go into the store, where the newer of a read map and a live value
// wins, so a stale value cannot hide a fresh map.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createTags, deleteTag, type TagRecord } from '../../api/tags';
import { refreshTagMap } from '../../live/feeds';
import { useTagStore } from '../../live/tagStore';
import { useT } from '../../messages';
import { lookupValue } from '../../pages/values';
import { clearBindingsOf } from '../../project/bindingRewrite';
import { showToast } from '../../live/toast';
import { DialogFrame } from '../../frame/DialogFrame';
import type { TagBrowserRequest } from '../../frame/shellStore';
import { TagStatisticsViewer } from './manage/TagStatistics';
import {
  FILTERS,
  filterCounts,
  findCurrent,
  initialGroup,
  kindCaption,
  kindColour,
  newVirtualKey,
  tagRows,
  virtualKindsFor,
  virtualTagRecord,
  visibleRows,
  type TagRow,
} from './tagBrowserLogic';
import '../../messages/tagManage';

export interface TagBrowserResult {
  id: string;
  record: TagRecord | null;
  list?: TagRecord[];
}

function formatValue(v: unknown): string {
  if (v === undefined || v === null) return '-';
  return String(v);
}

export function TagBrowser(props: { request: TagBrowserRequest; onClose: (result: TagBrowserResult | null) => void }) {
  const { request, onClose } = props;
  const t = useT();
  const map = useTagStore((s) => s.tagMap);
  const values = useTagStore((s) => s.values);
  const qualities = useTagStore((s) => s.qualities);
  const index = useTagStore((s) => s.index);
  const [loading, setLoading] = useState(false);
  const [filter, setFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [menu, setMenu] = useState<{ x: number; y: number; id: string } | null>(null);
  const [creating, setCreating] = useState(false);
  const [stats, setStats] = useState(false);
  const scrolled = useRef(false);
  const valueOf = useCallback((id: string) => lookupValue(id, { live: values, qualities, tagMap: map, index }), [values, qualities, map, index]);

  // A failed read leaves the map as it was. "refresh-tags" is heard by the
  // feeds, which read the map into the store for every view at once.
  const refresh = useCallback(async () => {
    setLoading(true);
    await refreshTagMap();
    setLoading(false);
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const rows = useMemo(() => tagRows(map), [map]);
  const counts = useMemo(() => filterCounts(rows), [rows]);
  const groups = useMemo(() => [...new Set(rows.map((r) => r.group))], [rows]);
  const current = useMemo(() => findCurrent(rows, request.current), [rows, request.current]);
  const visible = useMemo(() => visibleRows(rows, filter, search), [rows, filter, search]);

  // Once the map is there: select the current tag and open its group (or a default group).
  useEffect(() => {
    if (scrolled.current || rows.length === 0) return;
    scrolled.current = true;
    const g = initialGroup(rows, current, request.defaultGroupIds);
    if (g) setFilter(`group:${g}`);
    if (current) {
      setSelected(current.id);
      requestAnimationFrame(() => document.querySelector(`[data-tag-id="${CSS.escape(current.id)}"]`)?.scrollIntoView({ block: 'center' }));
    }
  }, [rows, current, request.defaultGroupIds]);

  const selectedRow = rows.find((r) => r.id === selected) ?? null;
  const close = (result: TagBrowserResult | null) => onClose(result);

  const click = (r: TagRow) => {
    setSelected(r.id);
    if (request.multiSelect) setChosen((c) => (c.includes(r.id) ? c.filter((x) => x !== r.id) : [...c, r.id]));
  };

  const remove = async (id: string) => {
    setMenu(null);
    if (!window.confirm(t('tags.confirmDelete'))) return;
    try {
      await deleteTag(id);
      clearBindingsOf([id]);
      showToast({ type: 'success', message: t('tags.deleted') });
      window.dispatchEvent(new Event('refresh-tags'));
    } catch {
      showToast({ type: 'error', message: t('tags.deleteFailed') });
    }
  };

  const title = request.title ? t('tags.titleWith', request.title) : t('tags.title');
  return (
    <DialogFrame title={title} onClose={() => close(null)} width={1000} height={700}>
      <div className="tag-browser" onClick={() => setMenu(null)}>
        <div className="tb-side">
          {FILTERS.map((f) => (
            <button key={f.id} className={filter === f.id ? 'active' : ''} onClick={() => setFilter(f.id)}>
              {t(f.label)} <span className="count">{counts[f.id] ?? 0}</span>
            </button>
          ))}
          <div className="tb-side-title">{t('tags.kinds')}</div>
          {groups.map((g) => (
            <button key={g} className={filter === `group:${g}` ? 'active' : ''} onClick={() => setFilter(`group:${g}`)}>
              {kindCaption(g)} <span className="count">{counts[`group:${g}`] ?? 0}</span>
            </button>
          ))}
        </div>
        <div className="tb-main">
          <div className="tb-toolbar">
            <input
              className="tb-search"
              placeholder={t('tags.search')}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <button aria-label={t('tags.refresh')} data-testid="tag-refresh" className={loading ? 'spinning' : ''} onClick={() => void refresh()}>
              ⟳
            </button>
            <button onClick={() => setCreating(true)}>{t('tags.addVirtual')}</button>
            <button onClick={() => setStats(true)}>{t('tm.stats')}</button>
          </div>
          <div className="tb-table">
            <table>
              <thead>
                <tr>
                  {request.multiSelect && <th />}
                  <th>{t('tags.col.name')}</th>
                  <th>{t('tags.col.kind')}</th>
                  <th>{t('tags.col.id')}</th>
                  <th>{t('tags.col.value')}</th>
                </tr>
              </thead>
              <tbody>
                {visible.map((r) => (
                  <tr
                    key={`${r.group}/${r.id}`}
                    data-tag-id={r.id}
                    className={r.id === selected ? 'selected' : ''}
                    onClick={() => click(r)}
                    onDoubleClick={() => {
                      if (!request.multiSelect) close({ id: r.id, record: r.record });
                    }}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      setMenu({ x: e.clientX, y: e.clientY, id: r.id });
                    }}
                  >
                    {request.multiSelect && (
                      <td>
                        <input type="checkbox" readOnly checked={chosen.includes(r.id)} />
                      </td>
                    )}
                    <td>
                      {current?.id === r.id && <span className="current">{t('tags.current')}</span>} {r.name}
                    </td>
                    <td style={{ color: kindColour(r.kind) }}>{kindCaption(r.kind)}</td>
                    <td>{r.id}</td>
                    <td className="tb-value" data-testid={`tag-value-${r.id}`}>
                      {formatValue(valueOf(r.id))}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {visible.length === 0 && <div className="tb-empty">{search.trim() ? t('tags.noResults') : t('tags.noTags')}</div>}
          </div>
        </div>
        <div className="tb-info">
          <div className="tb-side-title">{t('tags.info')}</div>
          {selectedRow ? (
            <dl>
              <dt>NAME</dt>
              <dd>{selectedRow.name}</dd>
              <dt>ID</dt>
              <dd>{selectedRow.id}</dd>
              <dt>TYPE</dt>
              <dd>{selectedRow.kind}</dd>
              <dt>VALUE</dt>
              <dd data-testid="tb-info-value">{formatValue(valueOf(selectedRow.id))}</dd>
              <dt>ADDRESS</dt>
              <dd>{formatValue(selectedRow.record.address)}</dd>
            </dl>
          ) : (
            <p>{t('tags.pick')}</p>
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        <button onClick={() => close({ id: '', record: null })}>{t('tags.none')}</button>
        {request.multiSelect ? (
          <button
            disabled={chosen.length === 0}
            onClick={() => close({ id: '', record: null, list: rows.filter((r) => chosen.includes(r.id)).map((r) => r.record) })}
          >
            {t('tags.chooseDone')}
          </button>
        ) : (
          <button disabled={!selectedRow} onClick={() => selectedRow && close({ id: selectedRow.id, record: selectedRow.record })}>
            {t('tags.choose')}
          </button>
        )}
        <button onClick={() => close(null)}>{t('tags.cancel')}</button>
      </div>
      {menu && (
        <div className="context-menu" style={{ left: menu.x, top: menu.y }}>
          <button onClick={() => void remove(menu.id)}>{t('tags.delete')}</button>
        </div>
      )}
      {stats && <TagStatisticsViewer onClose={() => setStats(false)} />}
      {creating && (
        <VirtualTagForm
          filterTypes={request.filterTypes}
          taken={new Set(rows.flatMap((r) => [r.id, String(r.record.key ?? r.id)]))}
          onDone={async (created) => {
            setCreating(false);
            if (created) window.dispatchEvent(new Event('refresh-tags'));
          }}
        />
      )}
    </DialogFrame>
  );
}

function VirtualTagForm(props: { filterTypes?: string[]; taken: Set<string>; onDone: (created: boolean) => void }) {
  const t = useT();
  const kinds = virtualKindsFor(props.filterTypes);
  const [kind, setKind] = useState(kinds.length === 1 ? kinds[0].kind : '');
  const [name, setName] = useState('');
  const [initial, setInitial] = useState<string>(kinds.length === 1 ? kinds[0].initial : '0');
  const [error, setError] = useState<string | null>(null);
  const spec = kinds.find((k) => k.kind === kind);

  const submit = async () => {
    if (!spec) return;
    if (!name.trim()) {
      setError(t('tags.form.nameRequired'));
      return;
    }
    const key = newVirtualKey(spec.prefix, props.taken);
    try {
      await createTags([virtualTagRecord(key, name, spec.kind, initial)]);
      showToast({ type: 'success', message: t('tags.form.added', name.trim()) });
      props.onDone(true);
    } catch (e) {
      const status = (e as { status?: number }).status;
      if (status === 0) showToast({ type: 'error', message: t('tags.form.noServer') });
      else showToast({ type: 'error', message: t('tags.form.failed', e instanceof Error ? e.message : String(e)) });
    }
  };

  return (
    <DialogFrame title={t('tags.form.title')} onClose={() => props.onDone(false)} width={480}>
      <label>
        {t('tags.form.kind')}
        <select
          value={kind}
          onChange={(e) => {
            setKind(e.target.value);
            setInitial(kinds.find((k) => k.kind === e.target.value)?.initial ?? '0');
          }}
        >
          <option value="">{t('tags.form.kindPick')}</option>
          {kinds.map((k) => (
            <option key={k.kind} value={k.kind}>
              {t(k.label)}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t('tags.form.name')}
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        {t('tags.form.initial')}
        <input value={initial} onChange={(e) => setInitial(e.target.value)} />
      </label>
      {error && <div className="form-error">{error}</div>}
      <div className="dialog-buttons">
        <button disabled={!spec} onClick={() => void submit()}>
          {t('tags.form.add')}
        </button>
        <button onClick={() => props.onDone(false)}>{t('tags.cancel')}</button>
      </div>
    </DialogFrame>
  );
}
