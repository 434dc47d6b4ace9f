// The page view: the project's page list and the active page. Drawing the
// page itself belongs to the canvas, which is not built yet.
import { useProjectStore } from '../../project/projectStore';
import { useShellStore } from '../../shell/shellStore';
import { NotBuilt } from '../../shell/DialogFrame';

export function GraphicView(props: { edit: boolean }) {
  const pages = useProjectStore((s) => s.pages);
  const active = useProjectStore((s) => s.activePageId);
  const loading = useProjectStore((s) => s.loading);
  const loaded = useProjectStore((s) => s.loaded);
  const page = pages.find((p) => p.id === active) ?? null;
  return (
    <div className="graphic-view">
      <aside className="page-list" data-testid="page-list" data-loaded={loaded && !loading}>
        {pages.map((p) => (
          <button
            key={p.id}
            className={p.id === active ? 'active' : ''}
            data-page-id={p.id}
            onClick={() => {
              useProjectStore.getState().setActivePage(p.id);
              useShellStore.getState().visitPage(p.id);
            }}
          >
            {p.name}
          </button>
        ))}
      </aside>
      <section className="page-area">
        {loading ? <p>…</p> : <h2 data-testid="active-page">{page?.name ?? ''}</h2>}
        <NotBuilt name={props.edit ? '페이지 편집기' : '페이지 감시 화면'} />
      </section>
    </div>
  );
}

/** The page-create dialog in its smallest form: a name and an empty page. */
export function NewPageForm(props: { onDone: () => void }) {
  const count = useProjectStore((s) => s.pages.length);
  return (
    <form
      className="new-page"
      onSubmit={(e) => {
        e.preventDefault();
        const name = String(new FormData(e.currentTarget).get('name') ?? '').trim() || `새 페이지 ${count + 1}`;
        const page = useProjectStore.getState().addPage(name);
        useShellStore.getState().visitPage(page.id);
        props.onDone();
      }}
    >
      <label>
        페이지 이름
        <input name="name" autoFocus />
      </label>
      <div className="dialog-buttons">
        <button type="submit">추가</button>
      </div>
    </form>
  );
}
