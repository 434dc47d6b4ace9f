// The page-create dialog: the catalogue (empty page, dashboard styles, the
// web page plug-in and the installed templates) as a gallery by category,
// single or multiple selection, icon, folder and prefix fields, new folders,
// and template files dropped onto it.
import { useEffect, useMemo, useState, type DragEvent } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { showToast } from '../../live/toast';
import { t as tt, useT } from '../../messages';
import { BUILT_IN, PAGE_ICONS, PLUGIN_ID, catalogue, categories, createFromCatalogue, droppedFileProblem, type CatalogueEntry, type TemplateFile } from '../../pages/catalogue';
import { systemIds, type PageComponent } from '../../pages/model';
import { createFolder } from '../../pages/pageList';
import { importTemplate } from '../../pages/templates';
import { useProjectStore } from '../../project/projectStore';
import { useShellStore } from '../../frame/shellStore';
import { useEditorStore } from './editorStore';
import './newPage.css';

const listState = () => {
  const s = useProjectStore.getState();
  return { pages: s.pages, activePageId: s.activePageId, startupPageId: s.startupPageId };
};

/** Built-in entries and known categories show in the window's language; stored texts stay Korean. */
const BUILT_IN_KEYS: Record<string, string> = Object.fromEntries(BUILT_IN.map((e) => [e.id, `graphic.catalogue.${e.id}`]));
const CATEGORY_KEYS: Record<string, string> = {
  기본: 'graphic.category.basic', 메인화면: 'graphic.category.main', 기계설비: 'graphic.category.mechanical', 조명제어: 'graphic.category.lighting',
  전력제어: 'graphic.category.power', 에너지관리: 'graphic.category.energy', 플러그인: 'graphic.category.plugin',
};

/** A small drawing of a page: each component as a box on the 1920 x 1080 canvas. */
export function PagePreview(props: { components: readonly PageComponent[] }) {
  return (
    <svg className="page-preview" viewBox="0 0 1920 1080" preserveAspectRatio="xMidYMid meet" aria-hidden>
      <rect width="1920" height="1080" className="page-preview-bg" />
      {props.components.slice(0, 400).map((c, i) => {
        const w = Number(c.width) || 60;
        const h = Number(c.height) || 60;
        let hue = 0;
        for (const ch of String(c.type)) hue = (hue * 31 + ch.charCodeAt(0)) % 360;
        return <rect key={i} x={Number(c.x) || 0} y={Number(c.y) || 0} width={w} height={h} rx={6} fill={`hsl(${hue} 55% 55% / 0.55)`} stroke={`hsl(${hue} 60% 40%)`} strokeWidth={4} />;
      })}
    </svg>
  );
}

export function NewPageForm(props: { onDone: () => void }) {
  const t = useT();
  const pages = useProjectStore((s) => s.pages);
  const [files, setFiles] = useState<TemplateFile[]>([]);
  const entries = useMemo(() => catalogue(files), [files]);
  const cats = useMemo(() => categories(entries), [entries]);
  const [category, setCategory] = useState('기본');
  const [selected, setSelected] = useState<string[]>(['empty']);
  const [error, setError] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const folders = pages.filter((p) => p.isFolder);

  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    invoke<TemplateFile[]>('get_templates')
      .then((list) => live && Array.isArray(list) && setFiles(list))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const chosen = selected.map((id) => entries.find((e) => e.id === id)).filter((e): e is CatalogueEntry => !!e);
  const label = (e: CatalogueEntry) => (BUILT_IN_KEYS[e.id] ? t(BUILT_IN_KEYS[e.id] as never) : e.label);
  const catLabel = (c: string) => (CATEGORY_KEYS[c] ? t(CATEGORY_KEYS[c] as never) : c);
  const toggle = (id: string, multi: boolean) =>
    setSelected((s) => (multi ? (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]) : [id]));

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    setDropping(false);
    for (const f of [...e.dataTransfer.files]) {
      const problem = droppedFileProblem(f);
      if (problem) {
        showToast({ type: 'error', message: tt(problem === 'type' ? 'pages.create.dropType' : 'pages.create.dropSize', f.name) });
        continue;
      }
      const r = importTemplate(await f.text(), f.name, systemIds);
      if (!r.ok) {
        showToast({ type: 'error', label: r.title, message: r.message });
        continue;
      }
      useEditorStore.getState().changePages([...useProjectStore.getState().pages, r.page], false, { activePageId: r.page.id });
      useShellStore.getState().visitPage(r.page.id);
      showToast({ type: 'success', message: tt('pages.create.imported', r.page.name) });
    }
  };

  const shown = entries.filter((e) => e.category === category);
  return (
    <form
      className={`new-page new-page-dialog ${dropping ? 'dropping' : ''}`}
      data-testid="new-page-dialog"
      onDragOver={(e) => {
        if ([...e.dataTransfer.types].includes('Files')) {
          e.preventDefault();
          setDropping(true);
        }
      }}
      onDragLeave={() => setDropping(false)}
      onDrop={(e) => void onDrop(e)}
      onSubmit={(e) => {
        e.preventDefault();
        const fd = new FormData(e.currentTarget);
        const field = (k: string) => String(fd.get(k) ?? '');
        if (chosen.length === 0) return;
        const r = createFromCatalogue(
          listState(),
          chosen,
          { name: field('name'), icon: field('icon') || 'LayoutTemplate', parentId: field('folder') || null, basePrefix: field('basePrefix'), prefixOptions: field('prefixOptions'), url: field('url') },
          systemIds,
        );
        if ('error' in r) {
          setError(r.error);
          return;
        }
        useEditorStore.getState().changePages(r.pages, false, { activePageId: r.activePageId, startupPageId: r.startupPageId });
        if (r.activePageId) useShellStore.getState().visitPage(r.activePageId);
        props.onDone();
      }}
    >
      <div className="new-page-body">
        <nav className="catalogue-tabs" aria-label={t('pages.create.catalogue')}>
          {cats.map((c) => (
            <button type="button" key={c} aria-pressed={c === category} onClick={() => setCategory(c)}>
              {catLabel(c)} <small>{entries.filter((e) => e.category === c).length}</small>
            </button>
          ))}
        </nav>
        <div className="template-gallery" data-testid="template-gallery">
          {shown.map((e) => (
            <label key={e.id} className={`gallery-card ${selected.includes(e.id) ? 'selected' : ''}`} data-entry-id={e.id} title={e.group}>
              <PagePreview components={e.components} />
              <span className="gallery-caption">
                <input
                  type="checkbox"
                  checked={selected.includes(e.id)}
                  onChange={() => undefined}
                  onClick={(ev) => {
                    ev.preventDefault();
                    toggle(e.id, true);
                  }}
                />
                <span onClick={(ev) => { ev.preventDefault(); toggle(e.id, ev.ctrlKey || ev.metaKey); }}>{label(e)}</span>
              </span>
              <small>{t('pages.create.components', e.components.length)}</small>
            </label>
          ))}
        </div>
        <div className="new-page-fields">
          {chosen.length > 1 ? (
            <p className="new-page-note">{t('pages.create.selected', chosen.length)}</p>
          ) : (
            <label>
              {t('graphic.newPage.name')}
              <input name="name" autoFocus placeholder={t('pages.name.prompt')} />
            </label>
          )}
          {chosen.some((e) => e.id === PLUGIN_ID) && (
            <label>
              {t('pages.create.url')}
              <input name="url" type="url" placeholder="https://" />
            </label>
          )}
          <label>
            {t('pages.create.icon')}
            <select name="icon" defaultValue="LayoutTemplate">
              {PAGE_ICONS.map((i) => (
                <option key={i} value={i}>{i}</option>
              ))}
            </select>
          </label>
          <label>
            {t('pages.create.folder')}
            <select name="folder" defaultValue="">
              <option value="">{t('pages.create.noFolder')}</option>
              {folders.map((f) => (
                <option key={f.id} value={f.id}>{f.name}</option>
              ))}
            </select>
          </label>
          <label>
            {t('graphic.page.basePrefix')}
            <input name="basePrefix" />
          </label>
          <label>
            {t('graphic.page.prefixOptions')}
            <input name="prefixOptions" />
          </label>
          {error && <p className="form-error">{error}</p>}
          <fieldset className="new-folder">
            <legend>{t('pages.create.newFolder')}</legend>
            <input name="folderName" aria-label={t('pages.create.folderName')} />
            <button
              type="button"
              onClick={(e) => {
                const input = e.currentTarget.form?.elements.namedItem('folderName') as HTMLInputElement | null;
                const parent = (e.currentTarget.form?.elements.namedItem('folder') as HTMLSelectElement | null)?.value || null;
                const r = createFolder(listState(), input?.value ?? '', parent, systemIds);
                if ('error' in r) {
                  setFolderError(r.error);
                  return;
                }
                setFolderError(null);
                useEditorStore.getState().changePages(r.pages, false);
                if (input) input.value = '';
              }}
            >
              {t('pages.create.makeFolder')}
            </button>
            {folderError && <p className="form-error">{folderError}</p>}
          </fieldset>
          <p className="new-page-note">{t('pages.create.drop')}</p>
        </div>
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={props.onDone}>{t('cmd.cancel')}</button>
        <button type="submit" disabled={chosen.length === 0}>{t('tags.form.add')}</button>
      </div>
    </form>
  );
}
