// Memory housekeeping of a long-running window: the text-measure cache and
// the decoded images that canvases keep, and the canvases' hit areas.
// A module that keeps such a cache registers it here; housekeep() is the one
// call that trims them all (the feeds run it on their timer).
import type Konva from 'konva';
import { createStore } from 'zustand/vanilla';

export const HOUSEKEEPING_EDIT_MS = 3 * 60_000;
export const HOUSEKEEPING_MS = 10 * 60_000;
export const TEXT_MEASURE_MAX = 50;
export const IMAGES_MAX = 100;
export const IMAGES_KEPT = 50;

/** Edit routes build up caches faster: they are trimmed more often. */
export const housekeepingIntervalMs = (editRoute: boolean): number => (editRoute ? HOUSEKEEPING_EDIT_MS : HOUSEKEEPING_MS);

/**
 * Trims the caches in place: the text-measure cache goes when it holds more
 * than 50 entries; of more than 100 decoded images the newest 50 stay (a Map
 * keeps insertion order, so the newest are last).
 */
export function trimCaches(textMeasure: Map<unknown, unknown>, images: Map<unknown, unknown>): void {
  if (textMeasure.size > TEXT_MEASURE_MAX) textMeasure.clear();
  if (images.size > IMAGES_MAX) {
    const drop = images.size - IMAGES_KEPT;
    let i = 0;
    for (const k of images.keys()) {
      if (i++ >= drop) break;
      images.delete(k);
    }
  }
}

export const caches = createStore<{ textMeasure: Map<string, unknown>; images: Map<string, HTMLImageElement> }>(() => ({
  textMeasure: new Map(),
  images: new Map(),
}));

/**
 * Clears every canvas's hit areas; each layer draws them again on its next
 * frame. The drawing library registers itself globally when a canvas view
 * loads it; a window that never drew a canvas has nothing to clear, and the
 * first screen does not load that library for this.
 */
function clearHitAreas(): void {
  const K = (globalThis as { Konva?: typeof Konva }).Konva;
  for (const stage of K?.stages ?? []) {
    for (const layer of stage.getLayers()) {
      layer.getHitCanvas().getContext().clear();
      layer.batchDraw();
    }
  }
}

export function housekeep(): void {
  const c = caches.getState();
  trimCaches(c.textMeasure, c.images);
  clearHitAreas();
}
