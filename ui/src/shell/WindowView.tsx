// A window that shows one view of the table on its own (the alarm window,
// the building energy dashboard, the security dashboard).
import { useEffect } from 'react';
import { useT } from '../messages';
import { Toasts } from './Toasts';
import { ViewSlot } from './ViewHost';
import { entryOf } from './viewTable';

export function WindowView(props: { id: string }) {
  const tr = useT();
  const entry = entryOf(props.id);
  const title = entry ? tr(entry.title) : props.id;
  useEffect(() => {
    document.title = title;
  }, [title]);
  return (
    <div className="app monitor window-view" data-window-view={props.id}>
      <header className="window-view-title">{title}</header>
      <main className="app-main">
        <ViewSlot id={props.id} edit={false} />
      </main>
      <Toasts />
    </div>
  );
}

/** The table entry a window of its own shows. */
export const WINDOW_VIEWS = { alarm: 'alarm_window', bems: 'bems', security: 'tools_security_dashboard' } as const;

