// Konva lays a text out again whenever one of its attributes changes, and
// draws it, each time measuring a sample glyph of its font for the baseline
// on a shared context it saves, sets the font on and restores. A live
// reading changes on every update, hundreds on a page, in the few fonts of
// the page: a text made by the painter answers that measure from the one
// made before for its font, the same numbers Konva measured then. (Its
// lines' widths are left to the browser, which keeps those of short strings
// itself.)
import Konva from 'konva';

type Sample = ReturnType<Konva.Text['measureSize']>;

interface Measured {
  _getContextFont(): string;
}

const ownSample = Konva.Text.prototype.measureSize;

const samples = new Map<string, Sample>();
/** Samples kept at most, cleared whole past it: a page shows a few fonts. */
const MAX_MEASURED = 256;

/** A font loaded since may measure otherwise: measured again. */
if (typeof document !== 'undefined') document.fonts?.addEventListener?.('loadingdone', () => forgetMeasures());

export function forgetMeasures(): void {
  samples.clear();
}

function measureSize(this: Konva.Text & Measured, text: string): Sample {
  const key = `${this._getContextFont()}\n${text}`;
  let sample = samples.get(key);
  if (sample === undefined) {
    if (samples.size >= MAX_MEASURED) samples.clear();
    samples.set(key, (sample = ownSample.call(this, text)));
  }
  return sample;
}

/** Has the text `t` answer Konva's measure of its font from the one made before. */
export function measureOnce(t: Konva.Text): void {
  (t as unknown as { measureSize: typeof measureSize }).measureSize = measureSize;
}
