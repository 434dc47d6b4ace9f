// Shows a view table entry: its lazily loaded component inside its own
// draw-failure boundary, as a route's view, a dialog or a whole window.
import { Suspense } from 'react';
import { DialogFrame } from '../frame/DialogFrame';
import { useT } from '../messages';
import { ViewBoundary } from '../views/system/DrawFailure';
import { NOT_BUILT, entryOf, type ViewEntry } from './viewTable';

function Loading() {
  const t = useT();
  return <div className="view-loading">{t('shell.loading')}</div>;
}

function Slot(props: { entry: ViewEntry | undefined; id: string; edit: boolean; readOnly: boolean; close: () => void; loading?: React.ReactNode }) {
  const t = useT();
  const C = props.entry?.component ?? NOT_BUILT;
  const title = props.entry ? t(props.entry.title) : props.id;
  return (
    <ViewBoundary key={props.id} view={props.id}>
      <Suspense fallback={props.loading ?? <Loading />}>
        <C edit={props.edit} readOnly={props.readOnly} title={title} close={props.close} />
      </Suspense>
    </ViewBoundary>
  );
}

const noClose = () => undefined;

/** The view of a route, or a window's own view. */
export function ViewSlot(props: { id: string; edit: boolean }) {
  return <Slot entry={entryOf(props.id)} id={props.id} edit={props.edit} readOnly={false} close={noClose} />;
}

/** A dialog of the table in the dialog frame (unless it draws its own). */
export function DialogHost(props: { id: string; edit: boolean; onClose: () => void }) {
  const t = useT();
  const entry = entryOf(props.id);
  // The monitoring menus open some dialogs read-only.
  const readOnly = !props.edit && !!entry?.menus?.some((p) => p.mark === 'readOnly');
  const title = entry ? t(entry.kind === 'command' ? (entry.caption ?? entry.title) : entry.title) : props.id;
  // A dialog that draws its own frame still opens as a dialog while its code
  // loads, where it will stand, and closes like one.
  if (entry?.ownFrame)
    return (
      <Slot
        entry={entry}
        id={props.id}
        edit={props.edit}
        readOnly={readOnly}
        close={props.onClose}
        loading={
          <DialogFrame title={title} onClose={props.onClose} width={entry.size?.width} height={entry.size?.height}>
            <Loading />
          </DialogFrame>
        }
      />
    );
  const slot = <Slot entry={entry} id={props.id} edit={props.edit} readOnly={readOnly} close={props.onClose} />;
  return (
    <DialogFrame title={title} onClose={props.onClose} width={entry?.size?.width} height={entry?.size?.height}>
      {slot}
    </DialogFrame>
  );
}
