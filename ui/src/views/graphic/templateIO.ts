// Template files through the desktop program's file dialogs.
import { invoke } from '../../bridge';
import { showToast } from '../../live/toast';
import { systemIds, type Page } from '../../pages/model';
import { exportTemplate, importTemplate, TEMPLATE_FILTER, templateFileName } from '../../pages/templates';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from './editorStore';

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function importTemplates(): Promise<void> {
  let reply: { canceled?: boolean; files?: Array<{ filePath?: string; content?: string }> } | null;
  try {
    reply = await invoke('open_files_multiple', { title: '템플릿 불러오기 (.sgx)', filters: [TEMPLATE_FILTER] });
  } catch (e) {
    showToast({ type: 'error', message: `템플릿 불러오기 실패: ${message(e)}` });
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
      title: '템플릿 저장 (.sgx)',
      defaultPath: templateFileName(page.name),
      filters: [TEMPLATE_FILTER],
      content: exportTemplate(page),
    });
    if (reply?.canceled) return;
    showToast({ type: 'success', message: '템플릿이 성공적으로 저장되었습니다.' });
  } catch (e) {
    showToast({ type: 'error', label: '템플릿 저장 실패', message: message(e) });
  }
}
