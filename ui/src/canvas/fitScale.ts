// How a page's fixed logical size is scaled into the area the window gives it.
// A wide area shows the whole page; a narrow one (a phone, a tablet held
// upright) fits the width and lets the page scroll vertically, because fitting
// the height too would shrink the page to a strip nobody can read or tap.

/** Areas narrower than this (CSS pixels) fit the width only. */
export const NARROW_AREA = 1024;
export const MIN_SCALE = 0.05;

export interface Fit {
  scale: number;
  /** The drawn page is taller than the area: the area scrolls vertically. */
  scrolls: boolean;
}

export function fitScale(area: { width: number; height: number }, page: { width: number; height: number }): Fit {
  const byWidth = area.width / page.width;
  const narrow = area.width < NARROW_AREA;
  const scale = Math.max(MIN_SCALE, narrow ? byWidth : Math.min(byWidth, area.height / page.height));
  return { scale, scrolls: page.height * scale > area.height + 0.5 };
}
