// What the draw-failure screen does with the desktop program's update check.

export type Recovery = { kind: 'install'; version: string } | { kind: 'latest' } | { kind: 'failed'; error: string };

/** The step after `check_for_update` answered (or threw). */
export function recoveryStep(answer: unknown, thrown?: unknown): Recovery {
  if (thrown !== undefined) return { kind: 'failed', error: thrown instanceof Error ? thrown.message : String(thrown) };
  const a = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  if (typeof a.error === 'string' && a.error) return { kind: 'failed', error: a.error };
  if (a.hasUpdate === true) return { kind: 'install', version: typeof a.latestVersion === 'string' ? a.latestVersion : '' };
  return { kind: 'latest' };
}

export const COUNTDOWN_SECONDS = 15;
