// Whether the LAN web server and the mobile link server run, as the
// application window last read them; the telemetry sender follows the
// mobile server's flag.
import { create } from 'zustand';

interface ServerFlags {
  web: boolean;
  mobile: boolean;
  set: (p: Partial<Pick<ServerFlags, 'web' | 'mobile'>>) => void;
}

export const useServerFlags = create<ServerFlags>((set) => ({
  web: false,
  mobile: false,
  set: (p) => set(p),
}));

/** Fired after the mobile server was started or stopped. */
export const MOBILE_CHANGED = 'mobile-server-changed';
