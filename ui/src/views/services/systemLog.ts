// The entries of the system event log as the desktop command answers them.

export interface LogEntry {
  time: string;
  error: string;
  stack: string;
  componentStack: string;
  resolved: boolean;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The answer's entries in file order (newest first); anything not an object stays, empty. */
export function logEntries(body: unknown): LogEntry[] {
  if (!Array.isArray(body)) return [];
  return body.map((e) => {
    const o = e && typeof e === 'object' ? (e as Record<string, unknown>) : {};
    return { time: text(o.time), error: text(o.error), stack: text(o.stack), componentStack: text(o.componentStack), resolved: o.resolved === true };
  });
}
