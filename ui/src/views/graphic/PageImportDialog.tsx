// "페이지 열기": page files (.sgx) chosen through the desktop program's open
// dialog or the browser's file picker, or dropped here, each added as a page.
import { useRef, useState, type DragEvent } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { TEMPLATE_FILTER } from '../../pages/templates';
import { systemIds } from '../../pages/model';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from './editorStore';
import { desktopFile, readPageFiles, type ChosenFile, type FileOutcome } from './pageImport';
import './newPage.css';

export function PageImportDialog(props: { onClose: () => void }) {
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [dropping, setDropping] = useState(false);
  const [failed, setFailed] = useState<Extract<FileOutcome, { ok: false }>[]>([]);

  const add = async (files: ChosenFile[]) => {
    if (files.length === 0) return;
    setBusy(true);
    const outcomes = await readPageFiles(files, systemIds, useProjectStore.getState().pages.map((p) => p.id));
    setBusy(false);
    const pages = outcomes.flatMap((o) => (o.ok ? [o.page] : []));
    if (pages.length > 0) {
      const last = pages[pages.length - 1];
      useEditorStore.getState().changePages([...useProjectStore.getState().pages, ...pages], false, { activePageId: last.id });
      useShellStore.getState().visitPage(last.id);
      for (const p of pages) showToast({ type: 'success', message: t('pages.create.imported', p.name) });
    }
    const bad = outcomes.filter((o): o is Extract<FileOutcome, { ok: false }> => !o.ok);
    setFailed(bad);
    if (bad.length === 0) props.onClose();
  };

  const choose = async () => {
    if (!isDesktop()) {
      input.current?.click();
      return;
    }
    try {
      const reply = await invoke<{ canceled?: boolean; files?: Array<{ filePath?: unknown; content?: unknown }> } | null>('open_files_multiple', {
        title: t('graphic.template.importTitle'),
        filters: [TEMPLATE_FILTER],
      });
      if (!reply || reply.canceled || !Array.isArray(reply.files)) return;
      await add(reply.files.map(desktopFile));
    } catch (e) {
      showToast({ type: 'error', message: t('graphic.template.importFailed', e instanceof Error ? e.message : String(e)) });
    }
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDropping(false);
    void add([...e.dataTransfer.files]);
  };

  return (
    <DialogFrame title={t('menu.title.file_open')} onClose={props.onClose} width={520}>
      <div
        className={`page-import ${dropping ? 'dropping' : ''}`}
        data-testid="page-import"
        onDragOver={(e) => {
          if ([...e.dataTransfer.types].includes('Files')) {
            e.preventDefault();
            setDropping(true);
          }
        }}
        onDragLeave={() => setDropping(false)}
        onDrop={onDrop}
      >
        <p>{t('pages.open.intro')}</p>
        <div className="page-import-drop">{t('pages.create.drop')}</div>
        <input
          ref={input}
          type="file"
          accept=".sgx"
          multiple
          hidden
          data-testid="page-import-input"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = '';
            void add(files);
          }}
        />
        {failed.length > 0 && (
          <ul className="page-import-errors" role="alert">
            {failed.map((f, i) => (
              <li key={i}>{f.message}</li>
            ))}
          </ul>
        )}
        <div className="dialog-buttons">
          <button type="button" className="primary" autoFocus disabled={busy} onClick={() => void choose()}>
            {busy ? t('pages.open.reading') : t('pages.open.choose')}
          </button>
          <button type="button" onClick={props.onClose}>
            {t('cmd.cancel')}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
