// The frame of every dialog: title bar, close button, Escape to close; and
// the panel of a view or dialog that is not built yet.
import { useEffect, useRef, type ReactNode } from 'react';
import { useT } from '../messages';

export function DialogFrame(props: { title: string; onClose: () => void; children: ReactNode; width?: number; height?: number }) {
  const { onClose } = props;
  const t = useT();
  const backdrop = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // A question asked over a dialog takes the key alone: the dialog under it stays open.
      const open = document.querySelectorAll('.dialog-backdrop');
      if (backdrop.current && open.length > 0 && open[open.length - 1] !== backdrop.current) return;
      onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="dialog-backdrop" ref={backdrop}>
      <div
        className="dialog"
        role="dialog"
        aria-label={props.title}
        style={{ width: props.width ? `min(${props.width}px, 95vw)` : undefined, height: props.height ? `min(${props.height}px, 95vh)` : undefined }}
      >
        <div className="dialog-title">
          <span>{props.title}</span>
          <button className="dialog-close" aria-label={t('shell.close')} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="dialog-body">{props.children}</div>
      </div>
    </div>
  );
}

/** What a view or dialog that is not built yet shows. */
export function NotBuilt(props: { name: string; children?: ReactNode }) {
  const t = useT();
  return (
    <div className="not-built" data-testid="not-built">
      <p>{t('shell.notBuilt', props.name)}</p>
      {props.children}
    </div>
  );
}
