// Page files chosen in the "페이지 열기" dialog: each is checked for its type
// and size before it is read, parsed as a template document (JSON only:
// nothing in it runs), and becomes one new page at the end of the list.
import { t } from '../../messages';
import { droppedFileProblem } from '../../pages/catalogue';
import type { IdSource, Page } from '../../pages/model';
import { importTemplate } from '../../pages/templates';

/** One chosen file: its name, its size in bytes and its text. */
export interface ChosenFile {
  name: string;
  size: number;
  text: () => Promise<string>;
}

export type FileOutcome = { file: string; ok: true; page: Page } | { file: string; ok: false; message: string };

const baseName = (path: string) => path.replace(/^.*[\\/]/, '');

/**
 * The outcome of each file in the order chosen; a refused file is never read.
 * Page ids are `page_<ms>`: files read within one millisecond would share
 * one, so a taken id moves on to the next free millisecond.
 */
export async function readPageFiles(files: readonly ChosenFile[], ids: IdSource, takenIds: Iterable<string> = []): Promise<FileOutcome[]> {
  const taken = new Set(takenIds);
  const out: FileOutcome[] = [];
  for (const f of files) {
    const file = baseName(f.name);
    const problem = droppedFileProblem({ name: file, size: f.size });
    if (problem) {
      out.push({ file, ok: false, message: t(problem === 'type' ? 'pages.create.dropType' : 'pages.create.dropSize', file) });
      continue;
    }
    let text: string;
    try {
      text = await f.text();
    } catch (e) {
      out.push({ file, ok: false, message: t('graphic.template.importFailed', e instanceof Error ? e.message : String(e)) });
      continue;
    }
    const r = importTemplate(text, file, ids);
    if (!r.ok) {
      out.push({ file, ok: false, message: `${r.title}: ${r.message}` });
      continue;
    }
    let id = r.page.id;
    for (let ms = Number(id.slice(5)); taken.has(id); ) id = `page_${++ms}`;
    taken.add(id);
    out.push({ file, ok: true, page: { ...r.page, id } });
  }
  return out;
}

/** A file the desktop program's open dialog handed over with its text. */
export function desktopFile(f: { filePath?: unknown; content?: unknown }): ChosenFile {
  const text = typeof f.content === 'string' ? f.content : '';
  return { name: String(f.filePath ?? ''), size: new TextEncoder().encode(text).length, text: () => Promise.resolve(text) };
}
