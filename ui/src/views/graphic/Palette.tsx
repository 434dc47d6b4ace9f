// The editor's palette: the groups and their items; an item is placed by
// clicking it and then the canvas, or by dragging it onto the canvas.
import { useState } from 'react';
import { PALETTE } from '../../components/catalog';
import { useT } from '../../messages';
import { useEditorStore } from './editorStore';

export function Palette() {
  const t = useT();
  const pending = useEditorStore((s) => s.pending);
  const [group, setGroup] = useState(PALETTE[0].id);
  const [search, setSearch] = useState('');
  const q = search.trim().toLowerCase();
  const items = q
    ? PALETTE.flatMap((g) => g.items).filter((i) => i.caption.toLowerCase().includes(q) || i.type.toLowerCase().includes(q))
    : (PALETTE.find((g) => g.id === group)?.items ?? []);
  return (
    <aside className="palette" data-testid="palette">
      <input className="palette-search" placeholder={t('components.palette.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="palette-groups" role="tablist">
        {PALETTE.map((g) => (
          <button key={g.id} role="tab" aria-selected={g.id === group && !q} data-group={g.name} onClick={() => { setGroup(g.id); setSearch(''); }}>
            {g.name}
          </button>
        ))}
      </div>
      <div className="palette-items">
        {items.map((i) => (
          <button
            key={i.type}
            draggable
            data-type={i.type}
            className={pending?.type === i.type ? 'pending' : ''}
            onDragStart={(e) => e.dataTransfer.setData('application/x-ombrel-component', i.type)}
            onClick={() => useEditorStore.getState().setPending(pending?.type === i.type ? null : i)}
          >
            {i.caption}
          </button>
        ))}
      </div>
    </aside>
  );
}
