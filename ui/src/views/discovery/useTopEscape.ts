// Escape closes only the topmost dialog. These dialogs open over another
// dialog (the tag management dialog, the discovery dialog), whose frame
// also closes on Escape; listening in the capture phase runs first and keeps
// the key from reaching the dialogs underneath.
import { useEffect, useRef } from 'react';

export function useTopEscape(onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}
