// On a live page a drawing is made again for every new value, yet most of it
// (a frame, a scale, pipes, labels, a body) is made of its component, its
// size and its theme alone. Made once and given back as the same elements,
// those parts are known to draw as before at a glance: the canvas takes an
// element identical to the one it drew last for the same drawing, instead of
// comparing the two prop by prop on every update.
import { useLangStore } from '../messages';

interface Kept {
  facts: readonly unknown[];
  lang: string;
  value: unknown;
}

const KEPT = new WeakMap<object, Map<string, Kept>>();

const sameFacts = (a: readonly unknown[], b: readonly unknown[]) => {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
};

/**
 * What `make` makes for `owner` (the component drawn, whose settings it may
 * read) under `name`, made again only where one of `facts` (everything else
 * it is made of: the size, the look, a state) or the language differs from
 * the last time. A part made of a live value must not be made here.
 */
export function drawnOnce<T>(owner: object, name: string, facts: readonly unknown[], make: () => T): T {
  let kept = KEPT.get(owner);
  if (!kept) KEPT.set(owner, (kept = new Map()));
  const lang = useLangStore.getState().lang;
  const was = kept.get(name);
  if (was && was.lang === lang && sameFacts(was.facts, facts)) return was.value as T;
  const value = make();
  kept.set(name, { facts, lang, value });
  return value;
}
