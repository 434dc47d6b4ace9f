// Puts a picture from a file on the page being edited: the file is checked
// for its kind and size, SVG is cleaned, and the picture becomes an image
// component in the middle of the page, selected, so it can be moved at once.
import { useEffect, useRef, useState } from 'react';
import { sanitizeSvg } from '../../components/sanitize';
import { showToast } from '../../live/toast';
import { useT, type MessageKey } from '../../messages';
import { placeComponent } from '../../pages/editOps';
import { canvasSettingsOf, canvasSize, componentsOf, systemIds, type Page } from '../../pages/model';
import { editTargetId } from '../../pages/prefix';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from './editorStore';
import { ACCEPT, IMAGE_MAX_BYTES, freeSpot, prepareImage, type ImageProblem } from './imageInsert';
import { customItem, type CustomSymbol } from './paletteLists';
import './graphic.css';

const MB = IMAGE_MAX_BYTES / (1024 * 1024);

const PROBLEM: Record<ImageProblem | 'chooseFirst', MessageKey> = {
  empty: 'graphic.image.empty',
  tooLarge: 'graphic.image.tooLarge',
  notImage: 'graphic.image.notImage',
  emptySvg: 'graphic.image.emptySvg',
  chooseFirst: 'graphic.image.chooseFirst',
};

/** Whether the browser can draw the picture: bytes that only look like an image are refused too. */
function decodes(src: string): Promise<boolean> {
  const img = new Image();
  img.src = src;
  return img.decode().then(
    () => true,
    () => false,
  );
}

/** Reads, checks and cleans one chosen file. */
export async function readImageFile(file: File): Promise<{ symbol: CustomSymbol } | { problem: ImageProblem }> {
  // The size is known before reading: a huge file is not read at all.
  if (file.size > IMAGE_MAX_BYTES) return { problem: 'tooLarge' };
  const r = prepareImage(new Uint8Array(await file.arrayBuffer()), file.name, (svg) => sanitizeSvg(svg));
  if (!r.ok) return { problem: r.problem };
  if (!(await decodes(r.symbol.src))) return { problem: 'notImage' };
  return { symbol: r.symbol };
}

/** The problem text of a refused file. */
export function problemText(t: ReturnType<typeof useT>, p: ImageProblem | 'chooseFirst'): string {
  return t(PROBLEM[p], MB);
}

export function ImageInsertDialog(props: { onClose: () => void }) {
  const t = useT();
  const page = useProjectStore((s) => s.pages.find((p) => p.id === s.activePageId && !p.isFolder) as Page | undefined);
  const [symbol, setSymbol] = useState<CustomSymbol | null>(null);
  const [name, setName] = useState('');
  const [problem, setProblem] = useState<ImageProblem | 'chooseFirst' | null>(null);
  const [reading, setReading] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const choose = async (file: File | undefined) => {
    setSymbol(null);
    setProblem(null);
    if (!file) return;
    setReading(true);
    const r = await readImageFile(file).finally(() => setReading(false));
    if ('problem' in r) setProblem(r.problem);
    else {
      setSymbol(r.symbol);
      setName(r.symbol.name);
    }
  };

  const insert = () => {
    if (!page) return;
    if (!symbol) {
      setProblem('chooseFirst');
      return;
    }
    const pages = useProjectStore.getState().pages as Page[];
    const target = editTargetId(page, pages);
    const existing = componentsOf(pages.find((p) => p.id === target));
    const { width, height } = canvasSize(canvasSettingsOf(page));
    const item = customItem({ ...symbol, name: name.trim() || symbol.name });
    const c = placeComponent(item, freeSpot({ x: width / 2, y: height / 2 }, item.width, existing), existing, systemIds);
    const ed = useEditorStore.getState();
    ed.changeComponents(target, (l) => [...l, c]);
    ed.select(new Set([c.id]));
    showToast({ type: 'success', message: t('graphic.image.inserted', String(c.label ?? name)) });
    props.onClose();
  };

  if (!page) return <p className="image-insert-note" data-testid="image-insert">{t('graphic.image.noPage')}</p>;
  return (
    <form
      className="image-insert"
      data-testid="image-insert"
      onSubmit={(e) => {
        e.preventDefault();
        insert();
      }}
    >
      <label>
        {t('graphic.image.file')}
        <input
          ref={input}
          type="file"
          name="image-file"
          accept={ACCEPT}
          aria-invalid={problem !== null}
          onChange={(e) => void choose(e.target.files?.[0])}
        />
      </label>
      <small className="image-insert-note">{t('graphic.image.hint', MB)}</small>
      {problem && (
        <p className="field-error" role="alert" data-testid="image-problem">
          {problemText(t, problem)}
        </p>
      )}
      {reading && <small className="image-insert-note">{t('graphic.image.reading')}</small>}
      <div className="image-insert-preview" aria-label={t('graphic.image.preview')}>
        {symbol && <img src={symbol.src} alt={name} />}
      </div>
      <label>
        {t('graphic.image.name')}
        <input name="image-name" value={name} disabled={!symbol} onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="image-insert-buttons">
        <button type="button" onClick={props.onClose}>
          {t('graphic.image.cancel')}
        </button>
        <button type="submit" className="primary" disabled={reading}>
          {t('graphic.image.insert')}
        </button>
      </div>
    </form>
  );
}
