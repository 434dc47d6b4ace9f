// Field checks of the service dialogs, with the limits the server applies
// to the same values, so a refusal shows at the field before any request.

export type FieldProblem = { kind: 'required' } | { kind: 'whole' } | { kind: 'range'; min: number; max: number };

export function wholeInRange(text: string, min: number, max: number): FieldProblem | null {
  const v = text.trim();
  if (v === '') return { kind: 'required' };
  if (!/^\d+$/.test(v)) return { kind: 'whole' };
  const n = Number(v);
  return n < min || n > max ? { kind: 'range', min, max } : null;
}

/**
 * The web server's port: the server reads it as a 16-bit number; 0 would
 * let the system pick a port nobody could be told, so the page asks for one.
 */
export const WEB_PORT = { min: 1, max: 65535 } as const;

export function webPortProblem(text: string): FieldProblem | null {
  return wholeInRange(text, WEB_PORT.min, WEB_PORT.max);
}
