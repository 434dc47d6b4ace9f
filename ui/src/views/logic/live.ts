// What each block shows: the values on its pins (from the server engine's
// outputs while live, pin defaults always), its tag or constant line and its
// warnings.
import { useMemo, useRef } from 'react';
import { isIo } from './catalogue';
import { valueText, type BlockShow } from './draw';
import { inputsOf, outputsOf } from './geometry';
import type { Sheet, Warning } from './sheet';

/** Engine outputs: block id → output pin → value. */
export type Outputs = Readonly<Record<string, Readonly<Record<string, number | null>> | undefined>>;

export interface ShowContext {
  live: boolean;
  outputs: Outputs;
  /** The tag's name (found by id, key or name), else null. */
  tagName: (id: string) => string | null;
  /** The tag's live value while live, else undefined. */
  tagValue: (id: string) => unknown;
  warnings: ReadonlyMap<string, readonly Warning[]>;
  selected: ReadonlySet<string>;
  texts: { tag: (s: string) => string; constant: (v: string) => string; warn: Record<Warning, string>; comment: string };
}

const NO_WARNINGS: readonly Warning[] = [];

export function blockShows(s: Sheet, c: ShowContext): Map<string, BlockShow> {
  const into = new Map<string, { node: string; pin: string }>();
  for (const w of s.connections) into.set(`${w.toNode}\u0000${w.toPin}`, { node: w.fromNode, pin: w.fromPin });
  const out = new Map<string, BlockShow>();
  for (const n of s.nodes) {
    const inValues: Record<string, string> = {};
    for (const p of inputsOf(n)) {
      const src = into.get(`${n.id}\u0000${p}`);
      if (src) {
        if (c.live) {
          const v = c.outputs[src.node]?.[src.pin];
          if (v !== undefined) inValues[p] = valueText(v);
        }
      } else if (typeof n.config?.[p] === 'number') inValues[p] = valueText(n.config[p]);
    }
    const outValues: Record<string, string> = {};
    if (c.live) {
      const mine = c.outputs[n.id];
      if (mine) for (const p of outputsOf(n)) if (mine[p] !== undefined) outValues[p] = valueText(mine[p]);
    }
    let below = '';
    const tagId = n.config?.tagId;
    if (typeof tagId === 'string' && tagId !== '' && isIo(n.type)) {
      const v = c.live ? c.tagValue(tagId) : undefined;
      below = c.texts.tag(c.tagName(tagId) ?? tagId) + (v !== undefined && v !== null ? ` = ${valueText(typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : v)}` : '');
    } else if (n.type === 'Constant') below = c.texts.constant(valueText(typeof n.config?.value === 'number' ? n.config.value : 0));
    const warnings = c.warnings.get(n.id) ?? NO_WARNINGS;
    out.set(n.id, {
      selected: c.selected.has(n.id),
      warnings,
      inValues,
      outValues,
      below,
      warnText: warnings.map((w) => c.texts.warn[w]),
      commentPlaceholder: c.texts.comment,
    });
  }
  return out;
}

/** A cheap identity of what a block shows, so unchanged blocks are not redrawn. */
export function showKey(b: BlockShow): string {
  return `${b.selected ? 1 : 0}|${b.warnings.join(',')}|${JSON.stringify(b.inValues)}|${JSON.stringify(b.outValues)}|${b.below}|${b.commentPlaceholder}`;
}

/** Keeps each block's shown object while what it shows is unchanged, so only changed blocks redraw. */
export function useStableShows(next: Map<string, BlockShow>): Map<string, BlockShow> {
  const prev = useRef(new Map<string, { key: string; show: BlockShow }>());
  return useMemo(() => {
    const out = new Map<string, BlockShow>();
    const kept = new Map<string, { key: string; show: BlockShow }>();
    for (const [id, show] of next) {
      const key = showKey(show);
      const old = prev.current.get(id);
      const s = old && old.key === key ? old.show : show;
      out.set(id, s);
      kept.set(id, { key, show: s });
    }
    prev.current = kept;
    return out;
  }, [next]);
}
