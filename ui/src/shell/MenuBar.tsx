// The application's menu bar: each item sends its command id to the dispatcher.
import { useEffect, useState } from 'react';
import type { Menu } from './menu';

export function MenuBar(props: { menus: Menu[]; onCommand: (id: string) => void; extra?: React.ReactNode }) {
  const [open, setOpen] = useState<string | null>(null);
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [open]);
  return (
    <nav className="menubar" role="menubar">
      {props.menus.map((m) => (
        <div key={m.id} className="menu">
          <button
            role="menuitem"
            aria-haspopup="true"
            aria-expanded={open === m.id}
            onClick={(e) => {
              e.stopPropagation();
              setOpen(open === m.id ? null : m.id);
            }}
          >
            {m.caption}
          </button>
          {open === m.id && (
            <div className="menu-items" role="menu">
              {m.items.map((i) => (
                <button
                  key={i.id}
                  role="menuitem"
                  data-command={i.id}
                  onClick={() => {
                    setOpen(null);
                    props.onCommand(i.id);
                  }}
                >
                  {i.caption}
                </button>
              ))}
            </div>
          )}
        </div>
      ))}
      {props.extra}
    </nav>
  );
}
