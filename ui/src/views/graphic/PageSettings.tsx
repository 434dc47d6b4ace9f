// The settings of the page itself, shown while no component is selected:
// dynamic binding (base prefix, a fixed prefix or the operator's choices, the
// source page of a mirror) and the canvas (size, background, grid).
import { useEffect, useState } from 'react';
import { useT } from '../../messages';
import { canvasSettingsOf, canvasSize, type CanvasSettings, type Page } from '../../pages/model';
import { applyDynamicBinding, dynamicBindingMode, type DynamicBindingMode } from '../../pages/prefix';
import { exportTemplateOf, importTemplates } from './templateIO';

export function PageSettings(props: { page: Page; pages: readonly Page[]; onSave: (cs: CanvasSettings) => void }) {
  const t = useT();
  const cs = canvasSettingsOf(props.page);
  const init = () => ({
    mode: dynamicBindingMode(cs),
    basePrefix: String(cs.basePrefix ?? ''),
    fixedPrefix: String(cs.fixedPrefix ?? ''),
    prefixOptions: String(cs.prefixOptions ?? ''),
    sourcePageId: typeof cs.sourcePageId === 'string' ? cs.sourcePageId : '',
    width: canvasSize(cs).width,
    height: canvasSize(cs).height,
    bgColor: typeof cs.bgColor === 'string' ? cs.bgColor : '',
    showGrid: cs.showGrid !== false,
  });
  const [d, setD] = useState(init);
  useEffect(() => setD(init()), [props.page]);
  const set = (patch: Partial<ReturnType<typeof init>>) => setD({ ...d, ...patch });
  return (
    <form
      className="component-settings"
      data-testid="page-settings"
      onSubmit={(e) => {
        e.preventDefault();
        const next = applyDynamicBinding(cs, { mode: d.mode, basePrefix: d.basePrefix.trim(), fixedPrefix: d.fixedPrefix.trim(), prefixOptions: d.prefixOptions, sourcePageId: d.sourcePageId });
        next.width = d.width > 0 ? d.width : undefined;
        next.height = d.height > 0 ? d.height : undefined;
        if (d.bgColor) next.bgColor = d.bgColor;
        else delete next.bgColor;
        next.showGrid = d.showGrid;
        props.onSave(next);
      }}
    >
      <h3>{t('graphic.page.title')}</h3>
      <label>
        {t('graphic.page.basePrefix')}
        <input name="basePrefix" value={d.basePrefix} onChange={(e) => set({ basePrefix: e.target.value })} />
      </label>
      <span className="inline">
        {(['fixed', 'multi'] as DynamicBindingMode[]).map((m) => (
          <label key={m} className="inline">
            <input type="radio" name="bindingMode" checked={d.mode === m} onChange={() => set({ mode: m })} />
            {t(m === 'fixed' ? 'graphic.page.mode.fixed' : 'graphic.page.mode.multi')}
          </label>
        ))}
      </span>
      {d.mode === 'fixed' ? (
        <label>
          {t('graphic.page.fixedPrefix')}
          <input name="fixedPrefix" value={d.fixedPrefix} onChange={(e) => set({ fixedPrefix: e.target.value })} />
        </label>
      ) : (
        <label>
          {t('graphic.page.prefixOptions')}
          <input name="prefixOptions" value={d.prefixOptions} onChange={(e) => set({ prefixOptions: e.target.value })} />
        </label>
      )}
      <label>
        {t('graphic.page.source')}
        <select name="sourcePageId" value={d.sourcePageId} onChange={(e) => set({ sourcePageId: e.target.value })}>
          <option value="">{t('components.settings.none')}</option>
          {props.pages
            .filter((p) => p.id !== props.page.id && !p.isFolder)
            .map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
        </select>
      </label>
      <span className="inline">
        <label>
          {t('graphic.page.width')}
          <input name="width" type="number" value={d.width} onChange={(e) => set({ width: Number(e.target.value) })} />
        </label>
        <label>
          {t('graphic.page.height')}
          <input name="height" type="number" value={d.height} onChange={(e) => set({ height: Number(e.target.value) })} />
        </label>
      </span>
      <label>
        {t('graphic.page.bgColor')}
        <input name="bgColor" value={d.bgColor} placeholder="#1e293b" onChange={(e) => set({ bgColor: e.target.value })} />
      </label>
      <label className="inline">
        <input type="checkbox" checked={d.showGrid} onChange={(e) => set({ showGrid: e.target.checked })} />
        {t('graphic.page.grid')}
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={() => void importTemplates()}>
          {t('graphic.template.import')}
        </button>
        <button type="button" onClick={() => void exportTemplateOf(props.page)}>
          {t('graphic.template.export')}
        </button>
        <button type="submit">{t('components.settings.save')}</button>
      </div>
    </form>
  );
}
