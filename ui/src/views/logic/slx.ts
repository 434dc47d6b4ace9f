// ".slx" logic files: one sheet as UTF-8 JSON with two-space indentation.
// Reading checks every block and wire against what the server's logic engine
// accepts, because one malformed block in the project's logic file stops
// every sheet of the project; a file that fails is refused whole, with the
// reason.
import type { LogicNode, LogicWire, Sheet } from './sheet';

export type SlxError = { kind: 'parse'; detail: string } | { kind: 'format'; detail: string };

export const slxText = (s: Sheet): string => JSON.stringify({ nodes: s.nodes, connections: s.connections }, null, 2);

export const slxFileName = (now: number) => `logic_${now}.slx`;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function nodeProblem(n: unknown): string | null {
  if (!isObject(n)) return 'not an object';
  for (const k of ['id', 'type'] as const) if (typeof n[k] !== 'string') return `"${k}" is not text`;
  if ('label' in n && n.label !== null && typeof n.label !== 'string') return '"label" is not text';
  if ('config' in n && !isObject(n.config)) return '"config" is not an object';
  for (const k of ['x', 'y'] as const) if (!(typeof n[k] === 'number' && Number.isFinite(n[k]))) return `"${k}" is not a number`;
  if ('description' in n && typeof n.description !== 'string') return '"description" is not text';
  return null;
}

function wireProblem(w: unknown): string | null {
  if (!isObject(w)) return 'not an object';
  for (const k of ['id', 'fromNode', 'fromPin', 'toNode', 'toPin'] as const) if (typeof w[k] !== 'string') return `"${k}" is not text`;
  return null;
}

/** `head`: the file's first bytes, named when the text is not JSON. */
export function readSlx(text: string, head?: Uint8Array): { ok: true; sheet: Sheet } | { ok: false; error: SlxError } {
  let v: unknown;
  try {
    v = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    // The parser's message quotes the text, which for a binary file is noise: name its first bytes instead.
    const first = [...(head ?? new TextEncoder().encode(text.slice(0, 8)))].slice(0, 8).map((b) => b.toString(16).padStart(2, '0')).join(' ');
    return { ok: false, error: { kind: 'parse', detail: `not JSON text (begins ${first || 'empty'})` } };
  }
  if (!isObject(v) || !Array.isArray(v.nodes) || !Array.isArray(v.connections))
    return { ok: false, error: { kind: 'format', detail: 'no "nodes" and "connections" lists' } };
  for (const [i, n] of v.nodes.entries()) {
    const p = nodeProblem(n);
    if (p) return { ok: false, error: { kind: 'format', detail: `nodes[${i}]: ${p}` } };
  }
  for (const [i, w] of v.connections.entries()) {
    const p = wireProblem(w);
    if (p) return { ok: false, error: { kind: 'format', detail: `connections[${i}]: ${p}` } };
  }
  return { ok: true, sheet: { nodes: v.nodes as LogicNode[], connections: v.connections as LogicWire[] } };
}
