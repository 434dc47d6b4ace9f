// Start of the native Modbus engine by the desktop program's main window:
// make sure the server runs, wait for it, then start the engine unless live
// values are already arriving, and wait for the cache to fill.
import { startNativeEngine } from '../api/modbus';
import { getTagCache } from '../api/tags';
import { invoke } from '../bridge';
import { waitForBackend } from './health';
import { useTagStore } from './tagStore';

export const RECENT_LIVE_MS = 5000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function startEngine(opts: { alreadyMonitoring: boolean; force: boolean }): Promise<void> {
  await invoke('ensure_communication_server').catch(() => undefined);
  if (!opts.alreadyMonitoring) await sleep(800);
  if (!(await waitForBackend())) return;
  const lastLive = Math.max(0, ...Object.values(useTagStore.getState().liveAt));
  if (!opts.force && Date.now() - lastLive < RECENT_LIVE_MS) {
    const c = await getTagCache().catch(() => null);
    if (c?.values) useTagStore.getState().cached(c.values);
  } else {
    await startNativeEngine(opts.force);
    for (let i = 0; i < 6; i++) {
      const c = await getTagCache().catch(() => null);
      if (c?.values && Object.keys(c.values).length > 0) {
        useTagStore.getState().cached(c.values);
        break;
      }
      await sleep(500);
    }
  }
  window.dispatchEvent(new Event('tags-updated'));
}
