// The application window's watch on the LAN web server and the mobile link
// server (at start, every 30 s, and after a start or stop of the mobile
// server), and the edge telemetry sender while the mobile server runs.
import { useEffect } from 'react';
import { mobileServerStatus, webServerStatus } from '../../api/services';
import { isDesktop, windowLabel } from '../../bridge';
import { KEYS } from '../../views/services/edgeSettings';
import { MOBILE_CHANGED, useServerFlags } from '../../views/services/serverFlags';

const POLL_MS = 30_000;
const RECHECK_MS = 1500;

/** Runs in the signed-in application window. */
export function useServiceFeeds(): void {
  const mobile = useServerFlags((s) => s.mobile);

  useEffect(() => {
    const readWeb = () =>
      void webServerStatus()
        .then((s) => s && useServerFlags.getState().set({ web: s.running }))
        .catch(() => undefined);
    const readMobile = () =>
      void mobileServerStatus()
        .then((s) => {
          if (!s) return;
          useServerFlags.getState().set({ mobile: s.running });
          localStorage.setItem(KEYS.running, String(s.running));
        })
        .catch(() => undefined);
    readWeb();
    readMobile();
    const timer = setInterval(() => {
      readWeb();
      readMobile();
    }, POLL_MS);
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    const onChanged = () => {
      readMobile();
      timers.push(setTimeout(readMobile, RECHECK_MS));
    };
    window.addEventListener(MOBILE_CHANGED, onChanged);
    return () => {
      clearInterval(timer);
      timers.forEach(clearTimeout);
      window.removeEventListener(MOBILE_CHANGED, onChanged);
    };
  }, []);

  // The relay takes messages only from the PC itself, so the desktop program's main window sends.
  useEffect(() => {
    if (!mobile || !isDesktop() || windowLabel() !== 'main') return;
    let stop: (() => void) | null = null;
    let cancelled = false;
    void import('../../views/services/telemetrySender').then((m) => {
      if (!cancelled) stop = m.startTelemetrySender();
    });
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [mobile]);
}
