// The dialogs of the menu commands (font, system settings, about, update),
// the update events they follow, and the update check when the desktop
// program's main window starts. Rendered once by the application.
import { useEffect } from 'react';
import { isDesktop, windowLabel } from '../bridge';
import { useT } from '../messages';
import { FontDialog } from '../views/settings/FontDialog';
import { SystemSettingsDialog } from '../views/settings/SystemSettingsDialog';
import { AboutDialog } from '../views/system/AboutDialog';
import { UpdateDialog } from '../views/system/UpdateDialog';
import { useCommandDialogStore } from './commandDialogStore';
import { useShellStore } from './shellStore';
import { checkForUpdate, followUpdateEvents, useUpdateStore } from '../frame/update';

export function CommandDialogs() {
  const open = useCommandDialogStore((s) => s.open);
  const prompt = useUpdateStore((s) => s.prompt);
  useEffect(() => followUpdateEvents(), []);
  useEffect(() => {
    if (isDesktop() && windowLabel() === 'main') void checkForUpdate(false);
  }, []);
  const close = () => useCommandDialogStore.getState().show(null);
  return (
    <>
      {open === 'font' && <FontDialog onClose={close} />}
      {open === 'system_settings' && <SystemSettingsDialog onClose={close} />}
      {open === 'about' && <AboutDialog onClose={close} />}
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
