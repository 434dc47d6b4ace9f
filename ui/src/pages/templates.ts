// Page template files (.sgx): reading one into a new page and writing the
// active page as one.
import { t } from '../messages';
import { componentsOf, type IdSource, type Page, type PageComponent } from './model';

export const TEMPLATE_FILTER = { name: 'SCADA Graphic Template', extensions: ['sgx'] };

export type TemplateImport = { ok: true; page: Page } | { ok: false; title: string; message: string };

/** A template file's page: its components with new ids, named by the file; its canvas settings stay behind. */
export function importTemplate(text: string, fileName: string, ids: IdSource): TemplateImport {
  let v: unknown;
  try {
    v = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (e) {
    return { ok: false, title: t('pages.template.parseFailed'), message: e instanceof Error ? e.message : String(e) };
  }
  const obj = v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  const list = Array.isArray(v) ? v : obj && Array.isArray(obj.components) ? obj.components : null;
  if (!list) return { ok: false, title: t('pages.template.parseFailed'), message: t('pages.template.invalid') };
  const base = fileName.replace(/^.*[\\/]/, '').replace(/\.sgx$/i, '');
  const components = (list.filter((c) => c && typeof c === 'object') as PageComponent[]).map((c) => ({
    ...structuredClone(c),
    id: `${typeof c.type === 'string' ? c.type : 'comp'}_${ids.now()}_${ids.random36(9)}`,
  }));
  const name = obj && typeof obj.name === 'string' && obj.name !== '' ? obj.name : base;
  return { ok: true, page: { id: `page_${ids.now()}`, name, components } };
}

/** The export text: exactly version, type, name, components and canvas settings, two-space indented. */
export function exportTemplate(page: Page): string {
  return JSON.stringify({ version: '1.0', type: 'scada_template', name: page.name, components: componentsOf(page), canvasSettings: page.canvasSettings }, null, 2);
}

/** `<page name>.sgx` with the characters file names cannot hold turned into underscores. */
export function templateFileName(pageName: string): string {
  return `${pageName.replace(/[\\/:*?"<>|]/g, '_')}.sgx`;
}
