import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BY_TYPE, CATALOGUE, PALETTE, COMMENT } from './catalogue';
import { blockAt, blockRect, blockSize, blocksIn, band, indexNodes, overviewExtent, pinAt, pinPoint, wireAt, wirePath, wirePoints, zoomAbout, type PinRef } from './geometry';
import { EMPTY_HISTORY, record, redo, undo, type History } from './history';
import { LIBRARY, librarySheet } from './library';
import { addBlock, append, applySettings, connect, copyOf, cyclicBlocks, deleteBlocks, deleteWire, draftOf, paste, sheetWarnings, toggleDisabled, wireBetween, type IdSource, type LogicNode, type Sheet } from './sheet';
import { readSlx, slxText } from './slx';
import { blockShows } from './live';
import { HELP_TYPES } from './help';
import { valueText, wrap, type BlockShow } from './draw';

/** Ids from a counter, so every run makes the same ones. */
function fixedIds(start = 1000): IdSource {
  let t = start;
  let r = 0;
  return { now: () => t++, random: () => ((r = (r * 7 + 3) % 36), r / 36) };
}

const node = (id: string, type: string, x = 0, y = 0, config: Record<string, unknown> = {}): LogicNode => ({ id, type, x, y, label: id, config });
const pin = (n: string, side: 'in' | 'out', p: string): PinRef => ({ node: n, side, pin: p });

describe('block geometry', () => {
  it.each<[string, LogicNode, number]>([
    ['Compare: three outputs', node('c', 'Compare'), 28 + 3 * 24 + 8],
    ['AND: two inputs', node('a', 'AND'), 28 + 2 * 24 + 8],
    ['a source with one output', node('n', 'NumericPoint'), 60],
    ['a virtual block with both pins off', node('v', 'AnalogVirtual', 0, 0, { showInput: false, showOutput: false }), 60],
    ['custom inputs count', node('m', 'Add', 0, 0, { customInputs: ['a', 'b', 'c', 'd', 'e'] }), 28 + 5 * 24 + 8],
    ['PumpAlternate: five inputs', node('p', 'PumpAlternate'), 28 + 5 * 24 + 8],
  ])('%s', (_, n, h) => expect(blockSize(n).height).toBe(h));

  it('a comment is a 320 by 40 box without pins', () => {
    expect(blockSize(node('k', COMMENT))).toEqual({ width: 320, height: 40 });
    expect(pinAt({ nodes: [node('k', COMMENT)], connections: [] }, { x: 0, y: 20 })).toBeNull();
  });

  it('pins lie on the edges 24 apart; a pin the block lacks lies at its corner', () => {
    const c = node('c', 'Compare', 100, 50);
    expect(pinPoint(c, 'in', 'in1')).toEqual({ x: 100, y: 90 });
    expect(pinPoint(c, 'in', 'in2')).toEqual({ x: 100, y: 114 });
    expect(pinPoint(c, 'out', 'lt')).toEqual({ x: 260, y: 138 });
    expect(pinPoint(c, 'out', 'nope')).toEqual({ x: 100, y: 50 });
    expect(pinPoint(node('u', 'NoSuchType', 7, 9), 'out', 'out')).toEqual({ x: 7, y: 9 });
  });
});

describe('wire path', () => {
  it.each<[string, [number, number, number, number], number[]]>([
    ['forward: bends at the middle', [100, 50, 300, 90], [100, 50, 200, 50, 200, 90, 300, 90]],
    ['backward: out 30, across at the middle height, in 30', [300, 50, 100, 90], [300, 50, 330, 50, 330, 70, 70, 70, 70, 90, 100, 90]],
    ['just 60 ahead counts as backward', [0, 0, 60, 0], [0, 0, 30, 0, 30, 0, 30, 0, 30, 0, 60, 0]],
  ])('%s', (_, [x1, y1, x2, y2], pts) => expect(wirePath(x1, y1, x2, y2)).toEqual(pts));
});

describe('hit-testing', () => {
  const s: Sheet = {
    nodes: [node('a', 'NumericPoint', 0, 0), node('b', 'AND', 300, 0), node('c', 'AND', 340, 20)],
    connections: [{ id: 'w1', fromNode: 'a', fromPin: 'out', toNode: 'b', toPin: 'in1' }],
  };
  // a.out at (160, 40); b.in1 at (300, 40): forward wire bending at x = 230.
  it.each<[string, { x: number; y: number }, string | null]>([
    ['on the wire', { x: 200, y: 40 }, 'w1'],
    ['within the tolerance', { x: 200, y: 44 }, 'w1'],
    ['beyond the tolerance', { x: 200, y: 47 }, null],
    ['past the wire end', { x: 150, y: 60 }, null],
  ])('wire %s', (_, p, hit) => expect(wireAt(s, p)).toBe(hit));

  it.each<[string, { x: number; y: number }, PinRef | null]>([
    ['an output pin', { x: 161, y: 41 }, pin('a', 'out', 'out')],
    ['the top block wins where two overlap', { x: 341, y: 61 }, pin('c', 'in', 'in1')],
    ['nothing between pins', { x: 80, y: 40 }, null],
  ])('pin: %s', (_, p, hit) => expect(pinAt(s, p)).toEqual(hit));

  it('blocks: the top one under the point; a band takes every block it touches', () => {
    expect(blockAt(s, { x: 350, y: 30 })?.id).toBe('c');
    expect(blockAt(s, { x: 200, y: 200 })).toBeNull();
    expect(blocksIn(s, band({ x: 345, y: 90 }, { x: 150, y: 10 }))).toEqual(['a', 'b', 'c']);
    expect(blocksIn(s, band({ x: 170, y: 0 }, { x: 290, y: 200 }))).toEqual([]);
  });

  it('the overview covers the blocks widened by 2000, or ±1000 when empty', () => {
    expect(overviewExtent({ nodes: [], connections: [] })).toEqual({ x: -1000, y: -1000, width: 2000, height: 2000 });
    expect(overviewExtent(s)).toEqual({ x: -2000, y: -2000, width: 500 + 4000, height: 20 + 84 + 4000 });
  });

  it('zoom keeps the point under the pointer and stays within bounds', () => {
    const v = zoomAbout({ scale: 1, x: 0, y: 0 }, 2, { x: 100, y: 50 }, 0.2, 2);
    expect(v).toEqual({ scale: 2, x: -100, y: -50 });
    expect(zoomAbout(v, 1.05, { x: 0, y: 0 }, 0.2, 2).scale).toBe(2);
    expect(zoomAbout({ scale: 0.3, x: 0, y: 0 }, 1 / 1.1, { x: 0, y: 0 }, 0.3, 3).scale).toBe(0.3);
  });
});

describe('connection rules', () => {
  const s: Sheet = { nodes: [node('a', 'NumericPoint'), node('b', 'AND'), node('c', 'Compare'), node('d', 'DigitalWritable'), node('u', 'Mystery')], connections: [] };
  it.each<[string, PinRef, PinRef, string]>([
    ['output to input', pin('a', 'out', 'out'), pin('b', 'in', 'in1'), 'a.out→b.in1'],
    ['input pressed first still runs from the output', pin('b', 'in', 'in2'), pin('c', 'out', 'gt'), 'c.gt→b.in2'],
    ['output to output', pin('a', 'out', 'out'), pin('c', 'out', 'eq'), 'sameSide'],
    ['input to input', pin('b', 'in', 'in1'), pin('c', 'in', 'in1'), 'sameSide'],
    ['same block', pin('c', 'out', 'gt'), pin('c', 'in', 'in1'), 'sameBlock'],
    ['a pin the block does not have', pin('a', 'out', 'out'), pin('b', 'in', 'in3'), 'noSuchPin'],
    ['a block of unknown type has no pins', pin('a', 'out', 'out'), pin('u', 'in', 'in1'), 'noSuchPin'],
  ])('%s', (_, x, y, want) => {
    const r = wireBetween(s, x, y);
    expect(r.ok ? `${r.from.node}.${r.from.pin}→${r.to.node}.${r.to.pin}` : r.reason).toBe(want);
  });

  it('a second wire into an input replaces the first; an identical wire is not added twice', () => {
    let t = connect(s, pin('a', 'out', 'out'), pin('b', 'in', 'in1'), 'w1');
    t = connect(t, pin('a', 'out', 'out'), pin('b', 'in', 'in1'), 'w2');
    expect(t.connections.map((w) => w.id)).toEqual(['w1']);
    t = connect(t, pin('c', 'out', 'gt'), pin('b', 'in', 'in1'), 'w3');
    expect(t.connections).toEqual([{ id: 'w3', fromNode: 'c', fromPin: 'gt', toNode: 'b', toPin: 'in1' }]);
    // An output may feed many inputs.
    t = connect(t, pin('c', 'out', 'gt'), pin('b', 'in', 'in2'), 'w4');
    expect(t.connections).toHaveLength(2);
  });

  it('wiring a writable point gives it the in1 default the engine needs to follow the wire; cutting the wire takes it back', () => {
    const wired = connect(s, pin('b', 'out', 'out'), pin('d', 'in', 'in1'), 'w');
    expect(wired.nodes.find((n) => n.id === 'd')?.config).toEqual({ in1: 0 });
    expect(deleteWire(wired, 'w').nodes.find((n) => n.id === 'd')?.config).toEqual({});
    expect(deleteBlocks(wired, new Set(['b'])).nodes.find((n) => n.id === 'd')?.config).toEqual({});
    // A default the user set stays.
    const five = { ...wired, nodes: wired.nodes.map((n) => (n.id === 'd' ? { ...n, config: { in1: 5 } } : n)) };
    expect(deleteWire(five, 'w').nodes.find((n) => n.id === 'd')?.config).toEqual({ in1: 5 });
    const set = { ...s, nodes: s.nodes.map((n) => (n.id === 'd' ? { ...n, config: { in1: 1 } } : n)) };
    expect(connect(set, pin('b', 'out', 'out'), pin('d', 'in', 'in1'), 'w').nodes.find((n) => n.id === 'd')?.config).toEqual({ in1: 1 });
  });
});

describe('edits', () => {
  const s: Sheet = {
    nodes: [node('a', 'NumericPoint', 0, 0), node('b', 'AND', 200, 0), node('c', 'NOT', 400, 0)],
    connections: [
      { id: 'w1', fromNode: 'a', fromPin: 'out', toNode: 'b', toPin: 'in1' },
      { id: 'w2', fromNode: 'b', fromPin: 'out', toNode: 'c', toPin: 'in1' },
    ],
  };

  it('deleting a block removes every wire into or out of it', () => {
    expect(deleteBlocks(s, new Set(['b']))).toEqual({ nodes: [s.nodes[0], s.nodes[2]], connections: [] });
  });

  it('two pastes step 40 and 80 away, with new ids and their inner wire', () => {
    const ids = fixedIds();
    const clip = copyOf(s, new Set(['a', 'b']));
    expect(clip.connections.map((w) => w.id)).toEqual(['w1']);
    const p1 = paste(s, clip, ids);
    const p2 = paste(p1.sheet, p1.part, ids);
    expect(p1.part.nodes.map((n) => [n.x, n.y])).toEqual([[40, 40], [240, 40]]);
    expect(p2.part.nodes.map((n) => [n.x, n.y])).toEqual([[80, 80], [280, 80]]);
    const allIds = p2.sheet.nodes.map((n) => n.id);
    expect(new Set(allIds).size).toBe(allIds.length);
    const w = p2.part.connections[0];
    expect([w.fromNode, w.toNode]).toEqual(p2.part.nodes.map((n) => n.id));
    expect(w.id).toMatch(/^ws_c_\d+_[0-9a-z]{4}$/);
    expect(p2.part.nodes[0].id).toMatch(/^ws_\d+_[0-9a-z]{6}$/);
  });

  it('appending moves by 50 and renames wires conn_*', () => {
    const r = append(s, s, fixedIds());
    expect(r.sheet.nodes).toHaveLength(6);
    expect(r.part.nodes[1]).toMatchObject({ x: 250, y: 50, type: 'AND' });
    expect(r.part.connections.every((w) => /^conn_\d+_[0-9a-z]{6}$/.test(w.id))).toBe(true);
  });

  it('enable or disable: any disabled enables all, else all are disabled', () => {
    const off = toggleDisabled(s, new Set(['a', 'b']));
    expect(off.nodes.map((n) => n.config?.disabled)).toEqual([true, true, undefined]);
    const mixed = toggleDisabled(off, new Set(['b', 'c']));
    expect(mixed.nodes.map((n) => n.config?.disabled)).toEqual([true, undefined, undefined]);
  });

  it('settings: custom pins, defaults by pin name, equipId dropped, constant 0 when empty', () => {
    const add = { ...node('m', 'Add', 0, 0, { equipId: 'E1', in1: 5 }), label: 'x' };
    const d = draftOf(add);
    d.pins = [{ name: ' in1 ', value: '' }, { name: 'in2', value: '2.5' }, { name: 'bias', value: '1' }, { name: '  ', value: '9' }];
    d.label = '합계';
    expect(applySettings(add, d)).toEqual({ ...add, label: '합계', config: { customInputs: ['in1', 'in2', 'bias'], in2: 2.5, bias: 1 } });
    const k = node('k', 'Constant');
    expect(applySettings(k, { ...draftOf(k), constant: '' }).config).toEqual({ value: 0 });
    const io = node('d', 'DigitalWritable');
    expect(applySettings(io, { ...draftOf(io), tagId: ' SW ', pins: [{ name: 'in1', value: '0' }] }).config).toEqual({ tagId: 'SW', in1: 0 });
  });
});

describe('undo and redo', () => {
  const a: Sheet = { nodes: [], connections: [] };
  const ids = fixedIds();
  const b = addBlock(a, 'AND', { x: 1, y: 2 }, ids).sheet;
  const c = addBlock(b, 'OR', { x: 3, y: 4 }, ids).sheet;
  const d = addBlock(c, 'NOT', { x: 5, y: 6 }, ids).sheet;

  type Step = 'edit' | 'undo' | 'redo';
  /** Runs the steps from sheet a, each edit taking the next of b, c, d; answers the shown sheet and the stack depths. */
  function run(steps: Step[]): { shown: Sheet; undo: number; redo: number } {
    const edits = [b, c, d];
    let h: History = EMPTY_HISTORY;
    let shown = a;
    for (const s of steps) {
      if (s === 'edit') {
        h = record(h, shown);
        shown = edits.shift()!;
      } else {
        const r = (s === 'undo' ? undo : redo)(h, shown);
        if (r) ({ history: h, sheet: shown } = r);
      }
    }
    return { shown, undo: h.undo.length, redo: h.redo.length };
  }

  it.each<[string, Step[], Sheet, number, number]>([
    ['three edits, three undos: back to the start', ['edit', 'edit', 'edit', 'undo', 'undo', 'undo'], a, 0, 3],
    ['an undo too many changes nothing', ['edit', 'undo', 'undo'], a, 0, 1],
    ['undo then redo', ['edit', 'edit', 'undo', 'redo'], c, 2, 0],
    ['an edit after undo empties the redo stack', ['edit', 'edit', 'undo', 'edit', 'redo'], d, 2, 0],
    ['redo with nothing undone changes nothing', ['edit', 'redo'], b, 1, 0],
  ])('%s', (_, steps, shown, u, r) => expect(run(steps)).toEqual({ shown, undo: u, redo: r }));
});

describe('.slx files', () => {
  const sheet: Sheet = {
    nodes: [
      { id: 'n1', type: 'NumericPoint', x: 10.5, y: -20, label: '온도 "A"', config: { tagId: 'T1', unit: '℃' }, extra: { kept: [1, 2] } },
      { id: 'n2', type: 'Comment', x: 0, y: 0, label: '주석', description: '줄\n바꿈', config: {} },
      { id: 'n3', type: 'FutureBlock', x: 1e21, y: 3, config: { deep: { a: null } } },
    ],
    connections: [{ id: 'c1', fromNode: 'n1', fromPin: 'out', toNode: 'n3', toPin: 'x' }],
  };

  it('export then import then export is byte-identical', () => {
    const text = slxText(sheet);
    const r = readSlx(text);
    if (!r.ok) throw new Error(r.error.detail);
    expect(r.sheet).toEqual(sheet);
    expect(slxText(r.sheet)).toBe(text);
    expect(text.startsWith('{\n  "nodes": [\n    {\n      "id": "n1"')).toBe(true);
  });

  it.each<[string, string, 'parse' | 'format', RegExp]>([
    ['not JSON', 'PK\u0003\u0004 zip bytes', 'parse', /./],
    ['a JSON list', '[]', 'format', /nodes/],
    ['no connections', '{"nodes": []}', 'format', /connections/],
    ['a block without a type', '{"nodes":[{"id":"a","x":0,"y":0}],"connections":[]}', 'format', /nodes\[0\]: "type"/],
    ['a label that is a number', '{"nodes":[{"id":"a","type":"AND","x":0,"y":0,"label":5}],"connections":[]}', 'format', /label/],
    ['settings that are not an object', '{"nodes":[{"id":"a","type":"AND","x":0,"y":0,"config":null}],"connections":[]}', 'format', /config/],
    ['a wire without its input pin', '{"nodes":[],"connections":[{"id":"c","fromNode":"a","fromPin":"out","toNode":"b"}]}', 'format', /connections\[0\]: "toPin"/],
  ])('refuses %s, with the reason', (_, text, kind, detail) => {
    const r = readSlx(text);
    expect(r.ok).toBe(false);
    if (!r.ok) {
      expect(r.error.kind).toBe(kind);
      expect(r.error.detail).toMatch(detail);
    }
  });
});

describe('warnings', () => {
  it('marks blocks on a cycle, of an unknown type and of a type the engine does not run, but not a comment', () => {
    const s: Sheet = {
      nodes: [node('a', 'AND'), node('b', 'OR'), node('c', 'NOT'), node('d', 'NOT'), node('x', 'Mystery'), node('s', 'Sqrt'), node('k', COMMENT), node('self', 'Add'), node('pins', 'OR', 0, 0, { customInputs: ['in1', 'in2', 'in3'] }), node('same', 'OR', 0, 0, { customInputs: ['in2'] })],
      connections: [
        { id: '1', fromNode: 'a', fromPin: 'out', toNode: 'b', toPin: 'in1' },
        { id: '2', fromNode: 'b', fromPin: 'out', toNode: 'c', toPin: 'in1' },
        { id: '3', fromNode: 'c', fromPin: 'out', toNode: 'a', toPin: 'in1' },
        { id: '4', fromNode: 'c', fromPin: 'out', toNode: 'd', toPin: 'in1' },
        { id: '5', fromNode: 'self', fromPin: 'out', toNode: 'self', toPin: 'in1' },
      ],
    };
    expect(Object.fromEntries(sheetWarnings(s))).toEqual({ a: ['cycle'], b: ['cycle'], c: ['cycle'], self: ['cycle'], x: ['unknownType'], s: ['notRun'], pins: ['unreadPin'] });
  });

  it('a long chain is no cycle and does not exhaust the stack', () => {
    const n = 20000;
    const s: Sheet = {
      nodes: Array.from({ length: n }, (_, i) => node(`n${i}`, 'NOT')),
      connections: Array.from({ length: n - 1 }, (_, i) => ({ id: `w${i}`, fromNode: `n${i}`, fromPin: 'out', toNode: `n${i + 1}`, toPin: 'in1' })),
    };
    expect(cyclicBlocks(s).size).toBe(0);
  });
});

describe('catalogue against the engine', () => {
  // The engine's block tables: every {"Type", function} entry of its block sources.
  const dir = join(__dirname, '../../../../src/logic');
  const engine = new Set(
    readdirSync(dir)
      .filter((f) => f.endsWith('.cpp'))
      .flatMap((f) => [...readFileSync(join(dir, f), 'utf8').matchAll(/\{"(\w+)",\s*[a-z_0-9]+\}/g)].map((m) => m[1])),
  );

  it('finds the engine tables', () => expect(engine.size).toBeGreaterThan(50));

  it('every type the engine runs is placeable, and nothing placeable is one it does not run', () => {
    const placeable = PALETTE.map((b) => b.type).filter((t) => t !== COMMENT);
    expect(new Set(placeable)).toEqual(engine);
    expect(new Set(CATALOGUE.filter((b) => b.runs).map((b) => b.type))).toEqual(engine);
  });

  it('holds 136 types, each once', () => {
    expect(CATALOGUE).toHaveLength(136);
    expect(BY_TYPE.size).toBe(136);
  });
});

describe('library', () => {
  it('holds the ten entries; every block is a type the engine runs, with pins of its type, and every point unmapped', () => {
    expect(LIBRARY.map((e) => e.id)).toEqual([
      'co_ventilation', 'chiller_staging', 'ahu_damper_pid', 'dhw_tcv_pid', 'pump3_initial_alter',
      'pump2_initial_alter', 'interlock_start', 'alarm_buzzer_moment', 'alarm_buzzer_multi_or', 'analog_high_alarm_variable',
    ]);
    for (const e of LIBRARY) {
      const s = librarySheet(e, { now: () => 5 });
      expect(Object.fromEntries(sheetWarnings(s)), e.id).toEqual({});
      const ids = new Set(s.nodes.map((n) => n.id));
      expect(ids.size, e.id).toBe(s.nodes.length);
      for (const w of s.connections) {
        const from = s.nodes.find((n) => n.id === w.fromNode)!;
        const to = s.nodes.find((n) => n.id === w.toNode)!;
        expect(wireBetween(s, pin(from.id, 'out', w.fromPin), pin(to.id, 'in', w.toPin)).ok, `${e.id} ${w.fromNode}.${w.fromPin}→${w.toNode}.${w.toPin}`).toBe(true);
      }
      for (const n of s.nodes) if (BY_TYPE.get(n.type)?.category === 'IO') expect(n.config?.tagId, `${e.id} ${n.id}`).toBe('');
    }
  });

  // Blocks and wires of each entry as the library publishes them. The
  // interlock entry is the one exception: its published form rests on an
  // interlock block the engine does not run, and no block the engine runs
  // takes the command and both locks and answers both the command and the
  // alarm, so the locks meet in a gate and a switch passes the command
  // (one more block, one more wire).
  it.each<[string, number, number]>([
    ['co_ventilation', 11, 10],
    ['chiller_staging', 12, 10],
    ['ahu_damper_pid', 16, 14],
    ['dhw_tcv_pid', 19, 17],
    ['pump3_initial_alter', 14, 16],
    ['pump2_initial_alter', 11, 12],
    ['interlock_start', 7, 6],
    ['alarm_buzzer_moment', 4, 3],
    ['alarm_buzzer_multi_or', 6, 5],
    ['analog_high_alarm_variable', 5, 5],
  ])('%s holds %i blocks and %i wires, each block of a type the engine runs (or a note)', (id, blocks, wires) => {
    const e = LIBRARY.find((x) => x.id === id)!;
    expect([e.nodes.length, e.connections.length]).toEqual([blocks, wires]);
    for (const n of e.nodes) expect(BY_TYPE.get(n.type)?.runs || n.type === COMMENT, `${id} ${n.id} ${n.type}`).toBe(true);
  });

  // A wire drawn across a block, or along a stretch of another signal's
  // wire, cannot be followed by eye.
  it.each(LIBRARY.map((e) => [e.id, e] as const))('%s: no wire runs through a block or along a wire of another source', (_, e) => {
    const s = librarySheet(e, { now: () => 0 });
    const nodes = indexNodes(s);
    const segs = s.connections.flatMap((w) => {
      const p = wirePoints(w, nodes)!;
      const name = `${w.fromNode}.${w.fromPin}→${w.toNode}.${w.toPin}`;
      return p.slice(0, -2).flatMap((_, i) => (i % 2 === 0 && (p[i] !== p[i + 2] || p[i + 1] !== p[i + 3]) ? [{ from: `${w.fromNode}.${w.fromPin}`, name, a: { x: p[i], y: p[i + 1] }, b: { x: p[i + 2], y: p[i + 3] } }] : []));
    });
    const faults: string[] = [];
    for (const g of segs)
      for (const n of s.nodes) {
        // The block's inside: a wire may start and end on its edge.
        const r = blockRect(n);
        const inner = { x: r.x + 1, y: r.y + 1, width: r.width - 2, height: r.height - 2 };
        const seg = { x: Math.min(g.a.x, g.b.x), y: Math.min(g.a.y, g.b.y), width: Math.abs(g.a.x - g.b.x), height: Math.abs(g.a.y - g.b.y) };
        if (seg.x < inner.x + inner.width && seg.x + seg.width > inner.x && seg.y < inner.y + inner.height && seg.y + seg.height > inner.y) faults.push(`${g.name} through ${n.id}`);
      }
    for (const [i, g] of segs.entries())
      for (const h of segs.slice(i + 1)) {
        if (g.from === h.from) continue;
        const vertical = g.a.x === g.b.x;
        if (vertical !== (h.a.x === h.b.x)) continue;
        const [k, lo, hi] = vertical ? (['x', 'y', 'y'] as const) : (['y', 'x', 'x'] as const);
        if (g.a[k] !== h.a[k]) continue;
        const from = Math.max(Math.min(g.a[lo], g.b[lo]), Math.min(h.a[lo], h.b[lo]));
        const to = Math.min(Math.max(g.a[hi], g.b[hi]), Math.max(h.a[hi], h.b[hi]));
        if (to > from) faults.push(`${g.name} along ${h.name}`);
      }
    expect(faults).toEqual([]);
  });

  it('places offset entries at 100 plus the offsets and names wires without an id', () => {
    const s = librarySheet(LIBRARY.find((e) => e.id === 'interlock_start')!, { now: () => 77 });
    expect(s.nodes.slice(0, 3).map((n) => [n.label, n.x, n.y])).toEqual([['기동명령', 100, 100], ['잠금조건1', 100, 200], ['잠금조건2', 100, 300]]);
    expect(s.nodes.every((n) => !('offsetX' in n))).toBe(true);
    expect(s.connections.map((w) => w.id)).toEqual(s.connections.map((_, i) => `tmpl_c_77_${i}`));
  });
});

describe('live display', () => {
  const s: Sheet = {
    nodes: [node('a', 'NumericPoint', 0, 0, { tagId: 'T1' }), node('b', 'Add', 200, 0, { in2: 2.5 }), node('k', 'Constant', 0, 100, { value: 3 }), node('x', 'NumericPoint', 0, 200, { tagId: 'GONE' })],
    connections: [{ id: 'w', fromNode: 'a', fromPin: 'out', toNode: 'b', toPin: 'in1' }],
  };
  const texts = { tag: (v: string) => `🏷 ${v}`, constant: (v: string) => `🔢 Value: ${v}`, warn: { cycle: 'C', unknownType: 'U', notRun: 'N', unreadPin: 'P' }, comment: '' };
  const show = (live: boolean) =>
    blockShows(s, {
      live,
      outputs: { a: { out: 21.456 }, b: { out: 23.95600001 }, k: { out: 3 } },
      tagName: (id) => (id === 'T1' ? '온도' : null),
      tagValue: (id) => (id === 'T1' ? '21.456' : undefined),
      warnings: new Map(),
      selected: new Set(),
      texts,
    });

  it.each<[string, boolean, string, Partial<BlockShow>]>([
    ['live: a wired input shows its source, outputs their own values, two decimals at most', true, 'b', { inValues: { in1: '21.46', in2: '2.5' }, outValues: { out: '23.96' } }],
    ['not live: only the pin default shows', false, 'b', { inValues: { in2: '2.5' }, outValues: {} }],
    ['a tag block names its tag and, live, its value', true, 'a', { below: '🏷 온도 = 21.46' }],
    ['a tag missing from the list shows its id', false, 'x', { below: '🏷 GONE' }],
    ['a constant shows its value', false, 'k', { below: '🔢 Value: 3' }],
  ])('%s', (_, live, id, want) => expect(show(live).get(id)).toMatchObject(want));

  // Ten units a character.
  const ruler = { measureText: (s: string) => ({ width: s.length * 10 }) as TextMetrics };
  it.each<[string, string, string[]]>([
    ['a text that fits stays one line', 'short', ['short']],
    ['breaks at the last blank that fits', 'one two three', ['one two', 'three']],
    ['a word longer than the line breaks inside it', 'abcdefghijkl', ['abcdefgh', 'ijkl']],
    ['a line break breaks', 'a\nb', ['a', 'b']],
    ['more than two lines: the second is clipped', 'aaaa bbbb cccc dddd', ['aaaa', 'bbbb cc…']],
  ])('comment text: %s', (_, text, lines) => expect(wrap(ruler, text, 80, 2)).toEqual(lines));

  it.each<[unknown, string]>([
    [1.005, '1'],
    [2.5, '2.5'],
    [-0.126, '-0.13'],
    [true, '1'],
    [null, ''],
  ])('value %s reads %s', (v, text) => expect(valueText(v)).toBe(text));
});

describe('block reference', () => {
  it('has an entry for every type but the sensor, power, safety and conversion blocks without one', () => {
    const without = ['LightGroup', 'LightSchedule', 'DaylightSensor', 'PowerMeter', 'PeakDemand', 'PowerFactor', 'Generator', 'UPS', 'FireAlarm', 'SmokeDetector', 'Sprinkler', 'SmokeExhaust', 'CO2Controller', 'FineDust', 'Illuminance', 'Enthalpy', 'RateAlarm', 'AlarmDelay', 'PulseCounter', 'SampleHold', 'TempConvert', 'PressConvert', 'FlowConvert', 'UnitConvert', 'Random', 'Comment'];
    expect(new Set(HELP_TYPES)).toEqual(new Set(CATALOGUE.map((b) => b.type).filter((t) => !without.includes(t))));
  });
});
