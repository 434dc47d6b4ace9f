// The edge telemetry sender of the application window: while the mobile
// server runs, each period it hands the exposed tags' values (when changed)
// and a heartbeat (every 30 s) to the backend's relay. Answers and failures
// are ignored; the next tick tries again.
import { edgeForward } from '../../api/services';
import { getAllTags } from '../../api/tags';
import { useTagStore } from '../../live/tagStore';
import { KEYS, siteIdOf, telemetryPeriodMs } from './edgeSettings';
import { INTERVAL_EVENT, endpoints, readLocal, readSiteKey } from './mobileSettings';
import { forwardRequest, telemetryTick, type LastSending } from './telemetryPayload';

const URL_OF = { telemetry: 'telemetry', heartbeat: 'heartbeat' } as const;

/** Starts the sender; answers its stop. */
export function startTelemetrySender(): () => void {
  let last: LastSending | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  let busy = false;

  const tick = async () => {
    if (busy) return;
    busy = true;
    try {
      const tags = await getAllTags().catch(() => null);
      if (!tags || stopped) return;
      const r = telemetryTick({ tags, live: useTagStore.getState().values, siteId: siteIdOf(readLocal(KEYS.siteId)), now: Date.now(), last });
      last = r.last;
      if (r.sends.length === 0) return;
      const key = await readSiteKey();
      const urls = endpoints();
      await Promise.allSettled(r.sends.map((s) => edgeForward(forwardRequest(urls[URL_OF[s.kind]], s.body, key))));
    } finally {
      busy = false;
    }
  };

  const schedule = () => {
    if (timer) clearInterval(timer);
    timer = setInterval(() => void tick(), telemetryPeriodMs(readLocal(KEYS.interval)));
  };
  const onStorage = (e: StorageEvent) => {
    if (e.key === KEYS.interval) schedule();
  };
  window.addEventListener('storage', onStorage);
  window.addEventListener(INTERVAL_EVENT, schedule);
  schedule();
  void tick();
  return () => {
    stopped = true;
    if (timer) clearInterval(timer);
    window.removeEventListener('storage', onStorage);
    window.removeEventListener(INTERVAL_EVENT, schedule);
  };
}
