// The mobile server's settings in the page's local storage (each also kept
// by the desktop program), and the site key, which only the desktop program
// keeps: it is read back for sending, never shown.
import { invoke, invokeQuiet, isDesktop } from '../../bridge';
import { ENDPOINT_KEYS, KEYS, SITE_KEY_PREFIX, chooseSiteKey, normaliseEndpoint, snapIntervalS, type EndpointKind } from './edgeSettings';

export function readLocal(key: string): string | null {
  return typeof localStorage !== 'undefined' ? localStorage.getItem(key) : null;
}

/** Stores a setting in this window's storage and, in the desktop program, in its settings. */
export function storeSetting(key: string, value: string): void {
  localStorage.setItem(key, value);
  if (isDesktop()) invokeQuiet('save_user_settings', { key, value });
}

export function endpoints(): Record<EndpointKind, string> {
  return {
    telemetry: normaliseEndpoint('telemetry', readLocal(ENDPOINT_KEYS.telemetry)),
    alarms: normaliseEndpoint('alarms', readLocal(ENDPOINT_KEYS.alarms)),
    heartbeat: normaliseEndpoint('heartbeat', readLocal(ENDPOINT_KEYS.heartbeat)),
  };
}

/** What opening the dialog does to the stored settings: endpoints normalised, the method "http". Answers the snapped period. */
export function settleStoredSettings(): number {
  const e = endpoints();
  for (const k of Object.keys(e) as EndpointKind[]) if (readLocal(ENDPOINT_KEYS[k]) !== e[k]) storeSetting(ENDPOINT_KEYS[k], e[k]);
  if (readLocal(KEYS.method) !== 'http') storeSetting(KEYS.method, 'http');
  return snapIntervalS(readLocal(KEYS.interval));
}

async function userSetting(key: string): Promise<string | null> {
  const v = await invoke<unknown>('get_user_settings', { key }).catch(() => null);
  return typeof v === 'string' && v !== '' ? v : null;
}

/** The key the sender signs with; null outside the desktop program or when none is set. */
export async function readSiteKey(): Promise<string | null> {
  if (!isDesktop()) return null;
  const [apiKey, topic] = await Promise.all([userSetting(KEYS.apiKey), userSetting(KEYS.topic)]);
  return chooseSiteKey(apiKey, topic);
}

/** Replaces the stored site key; it never goes to the page's own storage. */
export async function saveSiteKey(key: string): Promise<void> {
  await invoke('save_user_settings', { key: KEYS.apiKey, value: key });
  if (key.startsWith(SITE_KEY_PREFIX)) await invoke('save_user_settings', { key: KEYS.topic, value: key });
}

export const INTERVAL_EVENT = 'scada_telemetry_interval_changed';
export const METHOD_EVENT = 'scada_telemetry_method_changed';
