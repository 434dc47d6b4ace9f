// The update dialog, the update events it follows, and the update check
// when the desktop program's main window starts. Rendered once by the
// application.
import { useEffect } from 'react';
import { isDesktop, windowLabel } from '../bridge';
import { useT } from '../messages';
import { UpdateDialog } from '../views/system/UpdateDialog';
import { useShellStore } from './shellStore';
import { checkForUpdate, followUpdateEvents, useUpdateStore } from '../frame/update';

export function CommandDialogs() {
  const prompt = useUpdateStore((s) => s.prompt);
  useEffect(() => followUpdateEvents(), []);
  useEffect(() => {
    if (isDesktop() && windowLabel() === 'main') void checkForUpdate(false);
  }, []);
  return (
    <>
      {prompt && <UpdateDialog prompt={prompt} />}
    </>
  );
}

/** The footer's way to the network status. */
export function NetworkStatusLink() {
  const t = useT();
  return (
    <button className="footer-link" data-testid="network-status-link" onClick={() => useShellStore.getState().openDialog('tools_network_status')}>
      {t('cmd.networkStatus')}
    </button>
  );
}
