// Pure rules of the automatic sign-in of the windows a signed-in window opens
// (pop-outs and viewers). The opener expects each window it opens for a
// while; the opened window asks under a key (its desktop window label, or in
// a browser the "handover" nonce of its address) and the opener answers only
// a key it expects, once, with a one-use server token.

/** How long an opener answers for a window it opened. */
export const EXPECT_WINDOW_MS = 30_000;
/** How long an opened window waits for its handover before showing sign-in. */
export const HANDOVER_WAIT_MS = 6_000;
/** How often an opened window repeats its request while it waits (the opener may still be starting to listen). */
export const REQUEST_EVERY_MS = 750;
/** A token this close to its end is not worth presenting; the window asks again. */
export const EXPIRY_MARGIN_MS = 2_000;

export interface Expected {
  key: string;
  until: number;
}

/** The expectations still alive at `now`, with `key` (re)added. */
export function expectWindow(list: readonly Expected[], key: string, now: number): Expected[] {
  return [...list.filter((e) => e.until > now && e.key !== key), { key, until: now + EXPECT_WINDOW_MS }];
}

/** Whether `key` is expected at `now`, and the list without it (an answer is given once). */
export function takeExpected(list: readonly Expected[], key: string, now: number): { expected: boolean; rest: Expected[] } {
  const alive = list.filter((e) => e.until > now);
  const expected = alive.some((e) => e.key === key);
  return { expected, rest: alive.filter((e) => e.key !== key) };
}

const DESKTOP_OPENED = /^(popout_.+|viewer|mech_viewer|power_viewer)$/;

/**
 * The key under which a freshly opened window asks for its session, or null
 * when it is not a window that another one opens: in the desktop program the
 * window label of a pop-out or viewer (the alarm and energy windows sign in
 * by themselves), in a browser the "handover" parameter of its address.
 */
export function handoverKey(desktop: boolean, label: string, search: string): string | null {
  if (desktop) return DESKTOP_OPENED.test(label) && label !== 'popout_alarm' && label !== 'popout_bems' ? label : null;
  const nonce = new URLSearchParams(search).get('handover');
  return nonce && /^[A-Za-z0-9_-]{8,64}$/.test(nonce) ? nonce : null;
}

/** Whether a handed-over token can still be presented at `now`. */
export function tokenUsable(expiresAt: unknown, now: number): boolean {
  return typeof expiresAt === 'number' && Number.isFinite(expiresAt) && now < expiresAt - EXPIRY_MARGIN_MS;
}

/** A fresh random id (client ids, nonces): letters, digits, "_". */
export function randomId(prefix: string): string {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return `${prefix}${Date.now()}_${[...bytes].map((b) => b.toString(16).padStart(2, '0')).join('')}`;
}
