// The tag browser ("태그 선택"): choose a tag, create virtual tags, delete tags.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createTags, deleteTag, getAllTags, type TagMap, type TagRecord } from '../../api/tags';
import { useTagStore } from '../../live/tagStore';
import { clearBindingsOf } from '../../project/bindingRewrite';
import { showToast } from '../../live/toast';
import { DialogFrame } from '../../frame/DialogFrame';
import type { TagBrowserRequest } from '../../frame/shellStore';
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
  const [map, setMap] = useState<TagMap>(() => useTagStore.getState().tagMap);
  const [loading, setLoading] = useState(false);
  const [filter, setFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [menu, setMenu] = useState<{ x: number; y: number; id: string } | null>(null);
  const [creating, setCreating] = useState(false);
  const scrolled = useRef(false);
  const liveValues = useTagStore((s) => s.values);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      setMap(await getAllTags());
    } catch {
      /* the map stays as it was */
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void refresh();
    const on = () => void refresh();
    window.addEventListener('refresh-tags', on);
    return () => window.removeEventListener('refresh-tags', on);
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
    if (!window.confirm('정말로 해당 태그를 삭제하시겠습니까?')) return;
    try {
      await deleteTag(id);
      clearBindingsOf([id]);
      showToast({ type: 'success', message: '삭제되었습니다.' });
      await refresh();
      window.dispatchEvent(new Event('refresh-tags'));
    } catch {
      showToast({ type: 'error', message: '태그 삭제에 실패했습니다.' });
    }
  };

  const title = request.title ? `태그 선택 (${request.title})` : '태그 선택';
  return (
    <DialogFrame title={title} onClose={() => close(null)} width={1000} height={700}>
      <div className="tag-browser" onClick={() => setMenu(null)}>
        <div className="tb-side">
          {FILTERS.map((f) => (
            <button key={f.id} className={filter === f.id ? 'active' : ''} onClick={() => setFilter(f.id)}>
              {f.label} <span className="count">{counts[f.id] ?? 0}</span>
            </button>
          ))}
          <div className="tb-side-title">종류</div>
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
              placeholder="🔍 태그 이름 또는 ID로 빠르고 쉽게 검색하세요..."
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <button aria-label="새로고침" className={loading ? 'spinning' : ''} onClick={() => void refresh()}>
              ⟳
            </button>
            <button onClick={() => setCreating(true)}>＋ 가상 태그 추가</button>
          </div>
          <div className="tb-table">
            <table>
              <thead>
                <tr>
                  {request.multiSelect && <th />}
                  <th>이름</th>
                  <th>종류</th>
                  <th>태그 ID</th>
                  <th>값</th>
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
                      {current?.id === r.id && <span className="current">✓ 현재</span>} {r.name}
                    </td>
                    <td style={{ color: kindColour(r.kind) }}>{kindCaption(r.kind)}</td>
                    <td>{r.id}</td>
                    <td className="tb-value" data-testid={`tag-value-${r.id}`}>
                      {formatValue(liveValues[r.id] ?? r.record.value)}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {visible.length === 0 && <div className="tb-empty">{search.trim() ? '검색 결과가 없습니다' : '등록된 태그가 없습니다'}</div>}
          </div>
        </div>
        <div className="tb-info">
          <div className="tb-side-title">태그 정보</div>
          {selectedRow ? (
            <dl>
              <dt>NAME</dt>
              <dd>{selectedRow.name}</dd>
              <dt>ID</dt>
              <dd>{selectedRow.id}</dd>
              <dt>TYPE</dt>
              <dd>{selectedRow.kind}</dd>
              <dt>VALUE</dt>
              <dd data-testid="tb-info-value">{formatValue(liveValues[selectedRow.id] ?? selectedRow.record.value)}</dd>
              <dt>ADDRESS</dt>
              <dd>{formatValue(selectedRow.record.address)}</dd>
            </dl>
          ) : (
            <p>태그를 선택하세요</p>
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        <button onClick={() => close({ id: '', record: null })}>선택 안함</button>
        {request.multiSelect ? (
          <button
            disabled={chosen.length === 0}
            onClick={() => close({ id: '', record: null, list: rows.filter((r) => chosen.includes(r.id)).map((r) => r.record) })}
          >
            선택 완료
          </button>
        ) : (
          <button disabled={!selectedRow} onClick={() => selectedRow && close({ id: selectedRow.id, record: selectedRow.record })}>
            선택
          </button>
        )}
        <button onClick={() => close(null)}>취소</button>
      </div>
      {menu && (
        <div className="context-menu" style={{ left: menu.x, top: menu.y }}>
          <button onClick={() => void remove(menu.id)}>🗑 삭제</button>
        </div>
      )}
      {creating && (
        <VirtualTagForm
          filterTypes={request.filterTypes}
          taken={new Set(rows.flatMap((r) => [r.id, String(r.record.key ?? r.id)]))}
          onDone={async (created) => {
            setCreating(false);
            if (created) {
              await refresh();
              window.dispatchEvent(new Event('refresh-tags'));
            }
          }}
        />
      )}
    </DialogFrame>
  );
}

function VirtualTagForm(props: { filterTypes?: string[]; taken: Set<string>; onDone: (created: boolean) => void }) {
  const kinds = virtualKindsFor(props.filterTypes);
  const [kind, setKind] = useState(kinds.length === 1 ? kinds[0].kind : '');
  const [name, setName] = useState('');
  const [initial, setInitial] = useState<string>(kinds.length === 1 ? kinds[0].initial : '0');
  const [error, setError] = useState<string | null>(null);
  const spec = kinds.find((k) => k.kind === kind);

  const submit = async () => {
    if (!spec) return;
    if (!name.trim()) {
      setError('태그 이름을 입력해주세요.');
      return;
    }
    const key = newVirtualKey(spec.prefix, props.taken);
    try {
      await createTags([virtualTagRecord(key, name, spec.kind, initial)]);
      showToast({ type: 'success', message: `가상 태그 "${name.trim()}" 추가 완료` });
      props.onDone(true);
    } catch (e) {
      const status = (e as { status?: number }).status;
      if (status === 0) showToast({ type: 'error', message: '서버 통신 오류' });
      else showToast({ type: 'error', message: `태그 추가 실패: ${e instanceof Error ? e.message : String(e)}` });
    }
  };

  return (
    <DialogFrame title="가상 태그 생성" onClose={() => props.onDone(false)} width={480}>
      <label>
        태그 종류
        <select
          value={kind}
          onChange={(e) => {
            setKind(e.target.value);
            setInitial(kinds.find((k) => k.kind === e.target.value)?.initial ?? '0');
          }}
        >
          <option value="">-- 태그 종류 선택 --</option>
          {kinds.map((k) => (
            <option key={k.kind} value={k.kind}>
              {k.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        태그 이름
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        초기값
        <input value={initial} onChange={(e) => setInitial(e.target.value)} />
      </label>
      {error && <div className="form-error">{error}</div>}
      <div className="dialog-buttons">
        <button disabled={!spec} onClick={() => void submit()}>
          추가
        </button>
        <button onClick={() => props.onDone(false)}>취소</button>
      </div>
    </DialogFrame>
  );
}
