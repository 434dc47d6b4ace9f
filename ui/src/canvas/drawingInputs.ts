// A drawer is a function of its component, its size, the theme and the live
// inputs it reads from its context. On a live page every value changes on
// every update, but a drawing shows only some of them: a pump whose measured
// value is bound but not drawn looks the same whenever its state does. The
// context below notes what the drawer read, so that a later update whose
// read inputs are all the same can be given the drawing made then instead of
// drawing, learning and painting it again.
import type { ReactNode } from 'react';
import type { DrawContext } from '../components/types';
import type { ValueText } from '../pages/values';

/** The live inputs of one drawing; any tag is read through a `readTag` beside them. */
export interface LiveInputs {
  on: boolean;
  values: Record<string, unknown>;
  valueText: ValueText;
  now: number;
}

type ReadTag = (id: string) => unknown;

// What was read, three entries a read: what, of what, and the value.
const ON = 0;
const ROLE = 1;
const TAG = 2;
const TEXT = 3;
const NOW = 4;

/**
 * A drawing context over `live` that appends each read to `reads`. A read of
 * everything (a context spread into another) notes everything: the drawing is
 * then given again only where nothing changed.
 */
export function notingContext(fixed: Pick<DrawContext, 'monitoring' | 'dark' | 'look'>, live: LiveInputs, readTag: ReadTag, reads: unknown[]): DrawContext {
  return {
    monitoring: fixed.monitoring,
    dark: fixed.dark,
    look: fixed.look,
    get on() {
      reads.push(ON, null, live.on);
      return live.on;
    },
    read: (role: string) => {
      const v = live.values[role];
      reads.push(ROLE, role, v);
      return v;
    },
    readTag: (id: string) => {
      const v = readTag(id);
      reads.push(TAG, id, v);
      return v;
    },
    get valueText() {
      reads.push(TEXT, live.valueText.text, live.valueText.error);
      return live.valueText;
    },
    get now() {
      reads.push(NOW, null, live.now);
      return live.now;
    },
  };
}

/** Whether the drawer read the animation clock, which never reads the same again once it has moved on. */
function readsClock(reads: readonly unknown[]): boolean {
  for (let i = 0; i < reads.length; i += 3) if (reads[i] === NOW) return true;
  return false;
}

/** Whether every input noted in `reads` reads the same from `live`: values by identity, so an object read again as a new one differs. */
export function readsSame(reads: readonly unknown[], live: LiveInputs, readTag: ReadTag): boolean {
  for (let i = 0; i < reads.length; i += 3) {
    const arg = reads[i + 1];
    const was = reads[i + 2];
    switch (reads[i]) {
      case ON:
        if (live.on !== was) return false;
        break;
      case ROLE:
        if (!Object.is(live.values[arg as string], was)) return false;
        break;
      case TAG:
        if (!Object.is(readTag(arg as string), was)) return false;
        break;
      case TEXT:
        if (live.valueText.text !== arg || live.valueText.error !== was) return false;
        break;
      default:
        if (!Object.is(live.now, was)) return false;
    }
  }
  return true;
}

interface Drawn {
  reads: readonly unknown[];
  drawing: ReactNode;
  /** The count of the still-part learning the drawing was split at. */
  version: number;
}

/** Drawings kept per component: a state shows a few looks, each drawn the same whenever it comes back. */
const KEPT = 4;

/** A component's drawings of late, each with what its drawer read, the one used last first. */
export class DrawnLately {
  private kept: Drawn[] = [];

  /** The drawing made of inputs that read as `live` does, split at learning `version`. */
  find(live: LiveInputs, readTag: ReadTag, version: number): ReactNode | undefined {
    const kept = this.kept;
    for (let i = 0; i < kept.length; i++) {
      const x = kept[i];
      if (x.version !== version) {
        // Split by a learning since gone further: not to be given again.
        kept.splice(i--, 1);
        continue;
      }
      if (!readsSame(x.reads, live, readTag)) continue;
      if (i > 0) (kept.splice(i, 1), kept.unshift(x));
      return x.drawing;
    }
    return undefined;
  }

  keep(reads: readonly unknown[], drawing: ReactNode, version: number): void {
    // A drawing of an earlier time of the clock does not come back: the turning look of now takes its place.
    if (readsClock(reads)) this.kept = this.kept.filter((x) => !readsClock(x.reads));
    this.kept.unshift({ reads, drawing, version });
    if (this.kept.length > KEPT) this.kept.pop();
  }
}
