// A page's logic sheet and the edits the designer makes to it, as pure
// functions: each takes a sheet and answers a new one. Keys a block or wire
// carries that the designer does not know are kept as they are.
import { BY_TYPE, COMMENT, WRITABLE_POINTS, isIo, isVirtual, pinsEditable } from './catalogue';
import { inputsOf, outputsOf, type PinRef } from './geometry';

export interface LogicNode {
  id: string;
  type: string;
  x: number;
  y: number;
  label?: string;
  description?: string;
  config?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface LogicWire {
  id: string;
  fromNode: string;
  fromPin: string;
  toNode: string;
  toPin: string;
  [key: string]: unknown;
}

export interface Sheet {
  nodes: LogicNode[];
  connections: LogicWire[];
}

export const EMPTY_SHEET: Sheet = { nodes: [], connections: [] };

/** Where fresh ids take their time and randomness (tests pass fixed ones). */
export interface IdSource {
  now: () => number;
  random: () => number;
}
export const REAL_IDS: IdSource = { now: () => Date.now(), random: () => Math.random() };

const base36 = (ids: IdSource, n: number) => {
  let s = '';
  for (let i = 0; i < n; i++) s += Math.floor(ids.random() * 36).toString(36);
  return s;
};
export const newBlockId = (ids: IdSource) => `ws_${ids.now()}_${base36(ids, 6)}`;
export const newWireId = (ids: IdSource) => `ws_c_${ids.now()}`;
export const copiedWireId = (ids: IdSource) => `ws_c_${ids.now()}_${base36(ids, 4)}`;
export const importedWireId = (ids: IdSource) => `conn_${ids.now()}_${base36(ids, 6)}`;

export function addBlock(s: Sheet, type: string, at: { x: number; y: number }, ids: IdSource): { sheet: Sheet; id: string } {
  const id = newBlockId(ids);
  const label = BY_TYPE.get(type)?.caption ?? type;
  return { sheet: { ...s, nodes: [...s.nodes, { id, type, x: at.x, y: at.y, label, config: {} }] }, id };
}

export function moveBlocks(s: Sheet, ids: ReadonlySet<string>, dx: number, dy: number): Sheet {
  if (dx === 0 && dy === 0) return s;
  return { ...s, nodes: s.nodes.map((n) => (ids.has(n.id) ? { ...n, x: n.x + dx, y: n.y + dy } : n)) };
}

export type ConnectRefusal = 'sameBlock' | 'sameSide' | 'noSuchPin';

/**
 * The wire that joins two pins, oriented from the output to the input
 * whichever was pressed first, or why they cannot be joined.
 */
export function wireBetween(s: Sheet, a: PinRef, b: PinRef): { ok: true; from: PinRef; to: PinRef } | { ok: false; reason: ConnectRefusal } {
  if (a.node === b.node) return { ok: false, reason: 'sameBlock' };
  if (a.side === b.side) return { ok: false, reason: 'sameSide' };
  const [from, to] = a.side === 'out' ? [a, b] : [b, a];
  const fromNode = s.nodes.find((n) => n.id === from.node);
  const toNode = s.nodes.find((n) => n.id === to.node);
  if (!fromNode || !toNode || !outputsOf(fromNode).includes(from.pin) || !inputsOf(toNode).includes(to.pin)) return { ok: false, reason: 'noSuchPin' };
  return { ok: true, from, to };
}

/**
 * Adds a wire from an output to an input: an identical wire is not added
 * twice, and a wire already leading into that input is replaced. A writable
 * point wired at `in1` gets an `in1` default when it has none, since the
 * engine follows that wire only while the setting exists.
 */
export function connect(s: Sheet, from: PinRef, to: PinRef, id: string): Sheet {
  const same = s.connections.find((w) => w.fromNode === from.node && w.fromPin === from.pin && w.toNode === to.node && w.toPin === to.pin);
  if (same) return s;
  const connections = s.connections.filter((w) => !(w.toNode === to.node && w.toPin === to.pin));
  connections.push({ id, fromNode: from.node, fromPin: from.pin, toNode: to.node, toPin: to.pin });
  const nodes = s.nodes.map((n) =>
    n.id === to.node && to.pin === 'in1' && WRITABLE_POINTS.includes(n.type) && !(n.config && 'in1' in n.config) ? { ...n, config: { ...n.config, in1: 0 } } : n,
  );
  return { nodes, connections };
}

/**
 * A writable point whose `in1` wire is gone loses the `in1` of 0 that wiring
 * gave it: left in place, the engine would write 0 to the device for ever.
 */
function releaseWritable(before: Sheet, after: Sheet): Sheet {
  const fed = (s: Sheet, id: string) => s.connections.some((w) => w.toNode === id && w.toPin === 'in1');
  let changed = false;
  const nodes = after.nodes.map((n) => {
    if (!WRITABLE_POINTS.includes(n.type) || n.config?.in1 !== 0 || !fed(before, n.id) || fed(after, n.id)) return n;
    changed = true;
    const config = { ...n.config };
    delete config.in1;
    return { ...n, config };
  });
  return changed ? { ...after, nodes } : after;
}

/** Removes the blocks with every wire that touches them. */
export function deleteBlocks(s: Sheet, ids: ReadonlySet<string>): Sheet {
  return releaseWritable(s, {
    nodes: s.nodes.filter((n) => !ids.has(n.id)),
    connections: s.connections.filter((w) => !ids.has(w.fromNode) && !ids.has(w.toNode)),
  });
}

export const deleteWire = (s: Sheet, id: string): Sheet => releaseWritable(s, { ...s, connections: s.connections.filter((w) => w.id !== id) });

/** The selected blocks and the wires whose both ends are selected. */
export function copyOf(s: Sheet, ids: ReadonlySet<string>): Sheet {
  return {
    nodes: s.nodes.filter((n) => ids.has(n.id)),
    connections: s.connections.filter((w) => ids.has(w.fromNode) && ids.has(w.toNode)),
  };
}

/**
 * Copies of the blocks and wires of `part`, with fresh ids and moved by
 * (dx, dy), their wires pointing at the new ids.
 */
export function renewed(part: Sheet, dx: number, dy: number, ids: IdSource, wireId: (ids: IdSource) => string): Sheet {
  const map = new Map<string, string>();
  const nodes = part.nodes.map((n) => {
    let id = newBlockId(ids);
    while (map.has(id) || [...map.values()].includes(id)) id = newBlockId(ids);
    map.set(n.id, id);
    return { ...structuredClone(n), id, x: n.x + dx, y: n.y + dy };
  });
  const used = new Set<string>();
  const connections = part.connections.map((w) => {
    let id = wireId(ids);
    while (used.has(id)) id = wireId(ids);
    used.add(id);
    return { ...w, id, fromNode: map.get(w.fromNode) ?? w.fromNode, toNode: map.get(w.toNode) ?? w.toNode };
  });
  return { nodes, connections };
}

/** Pastes a copy 40 units on; the pasted blocks are the new selection (and the new copy). */
export function paste(s: Sheet, clip: Sheet, ids: IdSource): { sheet: Sheet; part: Sheet } {
  const part = renewed(clip, 40, 40, ids, copiedWireId);
  return { sheet: { nodes: [...s.nodes, ...part.nodes], connections: [...s.connections, ...part.connections] }, part };
}

/** Appends an imported or library sheet: new ids, moved by 50. */
export function append(s: Sheet, other: Sheet, ids: IdSource): { sheet: Sheet; part: Sheet } {
  const part = renewed(other, 50, 50, ids, importedWireId);
  return { sheet: { nodes: [...s.nodes, ...part.nodes], connections: [...s.connections, ...part.connections] }, part };
}

/** Enables all when any is disabled, else disables all. */
export function toggleDisabled(s: Sheet, ids: ReadonlySet<string>): Sheet {
  const set = s.nodes.filter((n) => ids.has(n.id));
  const enable = set.some((n) => n.config?.disabled === true);
  return {
    ...s,
    nodes: s.nodes.map((n) => {
      if (!ids.has(n.id)) return n;
      const config = { ...n.config };
      if (enable) delete config.disabled;
      else config.disabled = true;
      return { ...n, config };
    }),
  };
}

/** What the settings dialog edits. */
export interface SettingsDraft {
  label: string;
  description: string;
  tagId: string;
  constant: string;
  showInput: boolean;
  showOutput: boolean;
  /** Input pin rows: the name (editable for Math and Logic) and its default text. */
  pins: Array<{ name: string; value: string }>;
}

export function draftOf(n: LogicNode): SettingsDraft {
  const c = n.config ?? {};
  return {
    label: n.label ?? '',
    description: n.description ?? '',
    tagId: typeof c.tagId === 'string' ? c.tagId : '',
    constant: typeof c.value === 'number' ? String(c.value) : '',
    showInput: c.showInput !== false,
    showOutput: c.showOutput !== false,
    pins: (isVirtual(n.type) ? (BY_TYPE.get(n.type)?.inputs ?? []) : inputsOf(n)).map((name) => ({ name, value: typeof c[name] === 'number' ? String(c[name]) : '' })),
  };
}

const asNumber = (text: string): number | null => {
  if (text.trim() === '') return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
};

/** The block after "확인": texts, tag, constant, pin modes, custom pins and pin defaults. */
export function applySettings(n: LogicNode, d: SettingsDraft): LogicNode {
  const config: Record<string, unknown> = { ...n.config };
  delete config.equipId;
  if (isIo(n.type)) config.tagId = d.tagId.trim();
  if (n.type === 'Constant') config.value = asNumber(d.constant) ?? 0;
  if (isVirtual(n.type)) {
    config.showInput = d.showInput;
    config.showOutput = d.showOutput;
  }
  const before = inputsOf(n);
  let pins = d.pins;
  if (pinsEditable(n.type)) {
    pins = d.pins.map((p) => ({ ...p, name: p.name.trim() })).filter((p) => p.name !== '');
    const catalogue = BY_TYPE.get(n.type)?.inputs ?? [];
    const names = pins.map((p) => p.name);
    if (names.length === 0 || (names.length === catalogue.length && names.every((p, i) => p === catalogue[i]))) delete config.customInputs;
    else config.customInputs = names;
    // Defaults of pins that were renamed away go with them.
    for (const old of before) if (!names.includes(old)) delete config[old];
  }
  for (const p of pins) {
    const v = asNumber(p.value);
    if (v === null) delete config[p.name];
    else config[p.name] = v;
  }
  const out: LogicNode = { ...n, label: d.label, config };
  if (d.description !== '') out.description = d.description;
  else delete out.description;
  return out;
}

export const replaceNode = (s: Sheet, node: LogicNode): Sheet => ({ ...s, nodes: s.nodes.map((n) => (n.id === node.id ? node : n)) });

export type Warning = 'unknownType' | 'notRun' | 'cycle' | 'unreadPin';

/**
 * What the engine will not do as drawn, per block: a type it does not know
 * or does not run, input pins of its own naming (the engine reads only a
 * type's own pins), and blocks on a wiring cycle (which the engine runs after
 * the others, on the previous pass's values).
 */
export function sheetWarnings(s: Sheet): Map<string, Warning[]> {
  const out = new Map<string, Warning[]>();
  const add = (id: string, w: Warning) => out.set(id, [...(out.get(id) ?? []), w]);
  for (const n of s.nodes) {
    const t = BY_TYPE.get(n.type);
    if (!t) add(n.id, 'unknownType');
    else if (!t.runs && n.type !== COMMENT) add(n.id, 'notRun');
    else if (inputsOf(n).some((p) => !t.inputs.includes(p))) add(n.id, 'unreadPin');
  }
  for (const id of cyclicBlocks(s)) add(id, 'cycle');
  return out;
}

/** Blocks on a cycle of wires (strongly connected parts of more than one block, or a block wired to itself). */
export function cyclicBlocks(s: Sheet): Set<string> {
  const ids = new Set(s.nodes.map((n) => n.id));
  const next = new Map<string, string[]>();
  for (const w of s.connections) {
    if (!ids.has(w.fromNode) || !ids.has(w.toNode)) continue;
    next.set(w.fromNode, [...(next.get(w.fromNode) ?? []), w.toNode]);
  }
  // Tarjan's algorithm, iterative so a long chain cannot exhaust the stack.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const onStack = new Set<string>();
  const stack: string[] = [];
  const out = new Set<string>();
  let counter = 0;
  for (const root of ids) {
    if (index.has(root)) continue;
    const work: Array<{ v: string; i: number }> = [{ v: root, i: 0 }];
    index.set(root, counter);
    low.set(root, counter++);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const top = work[work.length - 1];
      const succ = next.get(top.v) ?? [];
      if (top.i < succ.length) {
        const w = succ[top.i++];
        if (!index.has(w)) {
          index.set(w, counter);
          low.set(w, counter++);
          stack.push(w);
          onStack.add(w);
          work.push({ v: w, i: 0 });
        } else if (onStack.has(w)) low.set(top.v, Math.min(low.get(top.v)!, index.get(w)!));
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].v;
        low.set(parent, Math.min(low.get(parent)!, low.get(top.v)!));
      }
      if (low.get(top.v) === index.get(top.v)) {
        const part: string[] = [];
        let x: string;
        do {
          x = stack.pop()!;
          onStack.delete(x);
          part.push(x);
        } while (x !== top.v);
        if (part.length > 1 || (next.get(top.v) ?? []).includes(top.v)) for (const p of part) out.add(p);
      }
    }
  }
  return out;
}

/** A sheet read from the project's logic data: anything that is not one reads as empty. */
export function sheetFrom(v: unknown): Sheet {
  if (!v || typeof v !== 'object') return EMPTY_SHEET;
  const o = v as Record<string, unknown>;
  return {
    nodes: Array.isArray(o.nodes) ? (o.nodes as LogicNode[]) : [],
    connections: Array.isArray(o.connections) ? (o.connections as LogicWire[]) : [],
  };
}
