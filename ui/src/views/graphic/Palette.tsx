// The editor's palette: the system types by sub-tab and group, the user's
// own graphics, and the favourites (the last placed and the most placed).
// An item is placed by clicking it and then the canvas, or by dragging it
// onto the canvas; a search box filters the system types.
import { useEffect, useState } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { sanitizeSvg } from '../../components/sanitize';
import { showToast } from '../../live/toast';
import { problemText, readImageFile } from './ImageInsertDialog';
import { ACCEPT } from './imageInsert';
import { create } from 'zustand';
import { PALETTE, type PaletteItem } from '../../components/catalog';
import { useT } from '../../messages';
import { useEditorStore } from './editorStore';
import { isPictogram, paletteIconOf } from './paletteIcons';
import { libraryByGroup, type LibraryEntry, type LibraryGroup } from './symbolLibrary';
import { CUSTOM_KEY, customItem, frequent, noteUse, parseUsage, RECENT_KEY, SUB_TABS, symbolSource, USAGE_KEY, type CustomSymbol, type Usage } from './paletteLists';

type Tab = 'system' | 'custom' | 'favorites';

interface PaletteStore extends Usage {
  custom: CustomSymbol[];
  /** One more placement picked from the palette. */
  use: (type: string) => void;
  addCustom: (s: CustomSymbol) => void;
  /** The symbol library's entries by palette group, cleaned; empty until read. */
  library: Map<LibraryGroup, CustomSymbol[]>;
  loadLibrary: () => Promise<void>;
}

const stored = (key: string): string | null => (typeof localStorage !== 'undefined' ? localStorage.getItem(key) : null);

function readCustom(): CustomSymbol[] {
  try {
    const v = JSON.parse(stored(CUSTOM_KEY) ?? '[]') as unknown;
    return Array.isArray(v) ? v.filter((x): x is CustomSymbol => !!x && typeof x.name === 'string' && typeof x.src === 'string') : [];
  } catch {
    return [];
  }
}

export const usePaletteStore = create<PaletteStore>((set, get) => ({
  ...parseUsage(stored(RECENT_KEY), stored(USAGE_KEY)),
  custom: readCustom(),
  use: (type) => {
    const u = noteUse(get(), type);
    localStorage.setItem(RECENT_KEY, JSON.stringify(u.recent));
    localStorage.setItem(USAGE_KEY, JSON.stringify(u.counts));
    set(u);
  },
  library: new Map(),
  loadLibrary: async () => {
    if (!isDesktop()) return;
    const list = await invoke<LibraryEntry[]>('get_svg_symbols').catch(() => null);
    if (!Array.isArray(list)) return;
    const groups = new Map<LibraryGroup, CustomSymbol[]>();
    for (const [g, entries] of libraryByGroup(list))
      groups.set(g, entries.map((e) => (e.type === 'svg' ? { name: e.id, src: symbolSource(true, sanitizeSvg(e.content ?? '')), svg: true } : { name: e.id, src: e.src ?? '', svg: false })));
    set({ library: groups });
  },
  addCustom: (s) => {
    const custom = [...get().custom.filter((x) => x.name !== s.name), s];
    try {
      localStorage.setItem(CUSTOM_KEY, JSON.stringify(custom));
    } catch {
      // Storage full: the symbol stays for this session only.
    }
    set({ custom });
  },
}));

// Headings stay small in the narrow palette.
const HEADING = { margin: '6px 0 2px', fontSize: 11, fontWeight: 600, opacity: 0.8 } as const;

const HINT = { fontSize: 11, opacity: 0.7 } as const;

const BY_TYPE = new Map(PALETTE.flatMap((g) => g.items).map((i) => [i.type, i] as const));

/** The item's picture: its type's, or the user graphic itself. */
function Picture(props: { src: string | null }) {
  if (!props.src) return <span className="palette-icon" aria-hidden="true" />;
  return (
    <span className="palette-icon" aria-hidden="true">
      <img src={props.src} alt="" draggable={false} className={isPictogram(props.src) ? 'pictogram' : undefined} />
    </span>
  );
}

function Items(props: { items: readonly PaletteItem[]; custom?: boolean }) {
  const pending = useEditorStore((s) => s.pending);
  return (
    <div className="palette-items">
      {props.items.map((i) => {
        const key = props.custom ? `custom:${i.caption}` : i.type;
        const chosen = pending !== null && (props.custom ? pending.caption === i.caption && pending.type === 'Image' : pending.type === i.type);
        return (
          <button
            key={key}
            draggable={!props.custom}
            data-type={i.type}
            data-custom={props.custom ? i.caption : undefined}
            className={chosen ? 'pending' : ''}
            onDragStart={(e) => {
              e.dataTransfer.setData('application/x-ombrel-component', i.type);
              usePaletteStore.getState().use(i.type);
            }}
            onClick={() => {
              useEditorStore.getState().setPending(chosen ? null : i);
              if (!chosen && !props.custom) usePaletteStore.getState().use(i.type);
            }}
          >
            <Picture src={props.custom ? String(i.fields.src ?? '') || null : paletteIconOf(i.type)} />
            <span className="palette-caption">{i.caption}</span>
          </button>
        );
      })}
    </div>
  );
}

/** The groups in clusters by sub-tab (all in view, the palette being narrow), and the items of the chosen group. */
const LIBRARY_ONLY: Record<string, { sub: string; caption: 'graphic.library.other' | 'graphic.library.webp' }> = {
  libraryOther: { sub: 'common', caption: 'graphic.library.other' },
  libraryWebp: { sub: 'mechanical', caption: 'graphic.library.webp' },
};

function SystemTab(props: { group: string; onGroup: (id: string) => void; found: readonly PaletteItem[] | null }) {
  const t = useT();
  const library = usePaletteStore((s) => s.library);
  useEffect(() => void usePaletteStore.getState().loadLibrary(), []);
  const libraryOnly = Object.entries(LIBRARY_ONLY)
    .filter(([id]) => (library.get(id as LibraryGroup) ?? []).length > 0)
    .map(([id, g]) => ({ id, sub: g.sub, name: t(g.caption), items: [] as PaletteItem[] }));
  const all = [...PALETTE, ...libraryOnly];
  const chosen = all.find((g) => g.id === props.group) ?? PALETTE[0];
  const symbols = props.found ? [] : (library.get(chosen.id as LibraryGroup) ?? []);
  return (
    <>
      {SUB_TABS.map((sub) => {
        const groups = [...PALETTE.filter((g) => sub.groups.includes(g.id)), ...libraryOnly.filter((g) => g.sub === sub.id)];
        if (groups.length === 0) return null;
        return (
          <div key={sub.id} className="palette-sub" data-sub={sub.id}>
            <h4 className="palette-heading" style={HEADING}>{t(sub.caption)}</h4>
            <div className="palette-groups" role="tablist">
              {groups.map((g) => (
                <button key={g.id} role="tab" aria-selected={g.id === chosen.id && !props.found} data-group={g.name} data-group-id={g.id} onClick={() => props.onGroup(g.id)}>
                  {g.name}
                </button>
              ))}
            </div>
          </div>
        );
      })}
      <Items items={props.found ?? chosen.items} />
      {symbols.length > 0 && <Items items={symbols.map(customItem)} custom />}
    </>
  );
}

function CustomTab() {
  const t = useT();
  const custom = usePaletteStore((s) => s.custom);
  return (
    <>
      <label className="palette-heading">
        {t('components.eq5.palette.addImage')}
        <input
          type="file"
          name="custom-symbol"
          accept={ACCEPT}
          onChange={(e) => {
            // Checked and cleaned like an inserted image: kind by the bytes, bounded size, SVG cleaned.
            for (const f of e.target.files ?? [])
              void readImageFile(f).then((r) =>
                'problem' in r ? showToast({ type: 'error', message: `${f.name}: ${problemText(t, r.problem)}` }) : usePaletteStore.getState().addCustom(r.symbol),
              );
          }}
        />
      </label>
      <small style={HINT}>{t('components.eq5.palette.customHint')}</small>
      <Items items={custom.map(customItem)} custom />
    </>
  );
}

function FavoritesTab() {
  const t = useT();
  const recent = usePaletteStore((s) => s.recent);
  const counts = usePaletteStore((s) => s.counts);
  const known = (types: readonly string[]) => types.map((x) => BY_TYPE.get(x)).filter((i): i is PaletteItem => i !== undefined);
  const top = known(frequent(counts));
  return (
    <>
      <section data-list="recent">
        <h4 className="palette-heading" style={HEADING}>{t('components.eq5.palette.recent')}</h4>
        {recent.length === 0 ? <small style={HINT}>{t('components.eq5.palette.empty')}</small> : <Items items={known(recent)} />}
      </section>
      <section data-list="frequent">
        <h4 className="palette-heading" style={HEADING}>{t('components.eq5.palette.frequent')}</h4>
        {top.length === 0 ? <small style={HINT}>{t('components.eq5.palette.empty')}</small> : <Items items={top} />}
      </section>
    </>
  );
}

export function Palette() {
  const t = useT();
  const [tab, setTab] = useState<Tab>('system');
  const [group, setGroup] = useState<string>(PALETTE[0].id);
  const [search, setSearch] = useState('');
  const q = search.trim().toLowerCase();
  const found = q ? PALETTE.flatMap((g) => g.items).filter((i) => i.caption.toLowerCase().includes(q) || i.type.toLowerCase().includes(q)) : [];
  const TABS: [Tab, Parameters<typeof t>[0]][] = [
    ['system', 'components.eq5.palette.system'],
    ['custom', 'components.eq5.palette.custom'],
    ['favorites', 'components.eq5.palette.favorites'],
  ];
  return (
    <aside className="palette" data-testid="palette">
      <input className="palette-search" placeholder={t('components.palette.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="palette-groups" role="tablist" data-tabs="main">
        {TABS.map(([id, caption]) => (
          <button
            key={id}
            role="tab"
            data-tab={id}
            aria-selected={id === tab && !q}
            onClick={() => {
              setTab(id);
              setSearch('');
            }}
          >
            {t(caption)}
          </button>
        ))}
      </div>
      {q || tab === 'system' ? (
        <SystemTab
          group={group}
          onGroup={(id) => {
            setGroup(id);
            setSearch('');
          }}
          found={q ? found : null}
        />
      ) : tab === 'custom' ? (
        <CustomTab />
      ) : (
        <FavoritesTab />
      )}
    </aside>
  );
}
