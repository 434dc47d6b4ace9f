// Prefix substitution and mirror pages: one drawing pointed at another piece
// of equipment by rewriting the prefix of every bound tag id.
import { canvasSettingsOf, componentsOf, type CanvasSettings, type Page, type PageComponent } from './model';

/** The operator's choices: comma-separated, trimmed, empty items dropped. */
export function prefixOptions(cs: CanvasSettings): string[] {
  return String(cs.prefixOptions ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** `fixedPrefix`, else `basePrefix`, else the first option, else empty. */
export function defaultActivePrefix(cs: CanvasSettings): string {
  const fixed = String(cs.fixedPrefix ?? '');
  if (fixed !== '') return fixed;
  const base = String(cs.basePrefix ?? '');
  if (base !== '') return base;
  return prefixOptions(cs)[0] ?? '';
}

/** Every occurrence of the base prefix replaced by the active one (both must be non-empty). */
export function substitute(tagId: string, basePrefix: string | undefined, active: string): string {
  if (!basePrefix || !active) return tagId;
  return tagId.split(basePrefix).join(active);
}

/** The equipment selector shows in monitoring when a base prefix is set and there is more than one option. */
export function showsSelector(cs: CanvasSettings): boolean {
  return String(cs.basePrefix ?? '') !== '' && prefixOptions(cs).length > 1;
}

/** Choosing an option moves to another page with the same base prefix whose fixed prefix is the choice. */
export function pageForChoice(pages: readonly Page[], current: Page, choice: string): string | null {
  const base = String(canvasSettingsOf(current).basePrefix ?? '');
  const hit = pages.find((p) => {
    if (p.id === current.id) return false;
    const cs = canvasSettingsOf(p);
    return String(cs.basePrefix ?? '') === base && String(cs.fixedPrefix ?? '') === choice && choice !== '';
  });
  return hit?.id ?? null;
}

/** A mirror page's source, when it names an existing page other than itself. */
export function mirrorSource(page: Page, pages: readonly Page[]): Page | null {
  const src = canvasSettingsOf(page).sourcePageId;
  if (typeof src !== 'string' || src === '' || src === page.id) return null;
  return pages.find((p) => p.id === src) ?? null;
}

/** The components a page shows: its source's for a mirror (its own when the source is gone). */
export function shownComponents(page: Page, pages: readonly Page[]): PageComponent[] {
  return componentsOf(mirrorSource(page, pages) ?? page);
}

/** The page whose components an edit on this page changes. */
export function editTargetId(page: Page, pages: readonly Page[]): string {
  return mirrorSource(page, pages)?.id ?? page.id;
}

export type DynamicBindingMode = 'fixed' | 'multi';

/** The dynamic-binding dialog opens in "multi" when options are set and no fixed prefix is. */
export function dynamicBindingMode(cs: CanvasSettings): DynamicBindingMode {
  return String(cs.prefixOptions ?? '') !== '' && String(cs.fixedPrefix ?? '') === '' ? 'multi' : 'fixed';
}

/** The canvas settings the dynamic-binding dialog writes. */
export function applyDynamicBinding(
  cs: CanvasSettings,
  d: { mode: DynamicBindingMode; basePrefix: string; fixedPrefix: string; prefixOptions: string; sourcePageId: string },
): CanvasSettings {
  const out: CanvasSettings = { ...cs, basePrefix: d.basePrefix };
  if (d.mode === 'fixed') {
    out.fixedPrefix = d.fixedPrefix;
    out.prefixOptions = '';
  } else {
    out.prefixOptions = d.prefixOptions;
    out.fixedPrefix = '';
  }
  if (d.sourcePageId) out.sourcePageId = d.sourcePageId;
  else delete out.sourcePageId;
  return out;
}
