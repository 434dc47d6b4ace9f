// The route of the window: follows the address, keeps non-administrators out
// of the editor, and tells the desktop program the mode for its title.
import { useEffect } from 'react';
import { useAuthStore } from '../../auth/authStore';
import { canEdit } from '../../auth/signInRules';
import { invokeQuiet, isDesktop } from '../../bridge';
import { go, useShellStore } from '../../frame/shellStore';
import { monitoringHash, type Route } from '../routes';

/** Restores the session of this window and follows the address. */
export function useWindowStart(): void {
  useEffect(() => {
    void useAuthStore.getState().restore();
    const onHash = () => useShellStore.getState().setHash(location.hash);
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);
}

export function useRouteRules(signedIn: boolean, route: Route, user: string | null): void {
  // Only the administrator account edits, and only in the desktop program (a
  // browser cannot save); an edit route opened by hand stays in monitoring.
  useEffect(() => {
    if (!signedIn || !route.edit || canEdit(user, isDesktop())) return;
    go(monitoringHash(route.view));
  }, [signedIn, route.edit, route.view, user]);

  useEffect(() => {
    if (signedIn) invokeQuiet('update_window_mode', route.edit ? 'edit' : 'monitoring');
  }, [signedIn, route.edit]);
}
