// Template files through the desktop program's file dialogs.
import { invoke } from '../../bridge';
import { t } from '../../messages';
import { showToast } from '../../live/toast';
import { systemIds, type Page } from '../../pages/model';
import { exportTemplate, importTemplate, TEMPLATE_FILTER, templateFileName } from '../../pages/templates';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from './editorStore';

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function importTemplates(): Promise<void> {
  let reply: { canceled?: boolean; files?: Array<{ filePath?: string; content?: string }> } | null;
  try {
    reply = await invoke('open_files_multiple', { title: t('graphic.template.importTitle'), filters: [TEMPLATE_FILTER] });
  } catch (e) {
    showToast({ type: 'error', message: t('graphic.template.importFailed', message(e)) });
    return;
  }
  if (!reply || reply.canceled || !Array.isArray(reply.files)) return;
  for (const f of reply.files) {
    const r = importTemplate(String(f.content ?? ''), String(f.filePath ?? ''), systemIds);
    if (!r.ok) {
      showToast({ type: 'error', label: r.title, message: r.message });
      continue;
    }
    const pages = useProjectStore.getState().pages;
    useEditorStore.getState().changePages([...pages, r.page], false, { activePageId: r.page.id });
  }
}

export async function exportTemplateOf(page: Page): Promise<void> {
  try {
    const reply = await invoke<{ canceled?: boolean } | null>('save_file', {
      title: t('graphic.template.exportTitle'),
      defaultPath: templateFileName(page.name),
      filters: [TEMPLATE_FILTER],
      content: exportTemplate(page),
    });
    if (reply?.canceled) return;
    showToast({ type: 'success', message: t('graphic.template.exported') });
  } catch (e) {
    showToast({ type: 'error', label: t('graphic.template.exportFailed'), message: message(e) });
  }
}
