// The assistant's round button: shown while the module is switched on,
// dragged within the window, a click opens or closes the panel. Kept apart
// from the panel so the first screen loads none of the chat code.
import { useEffect, useRef, useState } from 'react';
import { useShellStore } from '../../frame/shellStore';
import { useT } from '../../messages';
import './assistant.css';

export const ENABLED_KEY = 'scada_ai_assistant_enabled';
export const POSITION_KEY = 'scada_ai_btn_pos';

function storedPosition(): { x: number; y: number } {
  try {
    const p = JSON.parse(localStorage.getItem(POSITION_KEY) ?? 'null') as { x?: unknown; y?: unknown } | null;
    if (p && typeof p.x === 'number' && typeof p.y === 'number') return { x: p.x, y: p.y };
  } catch {
    // A damaged position starts at the default place.
  }
  return { x: 0, y: 0 };
}

/** The button's offset limits for a window of this size. */
export function clampPosition(p: { x: number; y: number }, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(100, Math.max(-(width - 100), p.x)), y: Math.min(height / 2 - 40, Math.max(-(height / 2 - 40), p.y)) };
}

export function AssistantButton() {
  const t = useT();
  const [shown, setShown] = useState(() => localStorage.getItem(ENABLED_KEY) === 'true');
  const [pos, setPos] = useState(storedPosition);
  const drag = useRef<{ x0: number; y0: number; p: { x: number; y: number }; moved: boolean } | null>(null);
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === ENABLED_KEY) setShown(localStorage.getItem(ENABLED_KEY) === 'true');
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
  if (!shown) return null;
  return (
    <button
      className="assistant-fab"
      data-testid="assistant-button"
      title={t('assistant.button')}
      aria-label={t('assistant.button')}
      style={{ right: 20 - pos.x, top: `calc(50% + ${pos.y}px)` }}
      onPointerDown={(e) => {
        drag.current = { x0: e.clientX, y0: e.clientY, p: pos, moved: false };
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const dx = e.clientX - d.x0;
        const dy = e.clientY - d.y0;
        if (!d.moved && Math.hypot(dx, dy) <= 5) return;
        d.moved = true;
        setPos(clampPosition({ x: d.p.x + dx, y: d.p.y + dy }, window.innerWidth, window.innerHeight));
      }}
      onPointerUp={() => {
        const d = drag.current;
        drag.current = null;
        if (d?.moved) {
          localStorage.setItem(POSITION_KEY, JSON.stringify(pos));
          return;
        }
        const shell = useShellStore.getState();
        shell.openDialog(shell.dialog === 'ai_assistant' ? null : 'ai_assistant');
      }}
    >
      🤖
    </button>
  );
}
