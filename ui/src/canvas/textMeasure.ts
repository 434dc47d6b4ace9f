// Konva lays a text out again whenever one of its attributes changes, and
// draws it, each time measuring a sample glyph of its font for the baseline
// on a shared context it saves, sets the font on and restores. A live
// reading changes on every update, hundreds on a page, in the few fonts of
// the page: a text made by the painter answers that measure from the one
// made before for its font, the same numbers Konva measured then; and a
// string laid out before in the same font, box and wrapping takes the lines
// Konva made of it then instead of setting the font and measuring it again.
import Konva from 'konva';

type Sample = ReturnType<Konva.Text['measureSize']>;

interface Measured {
  _getContextFont(): string;
}

const ownSample = Konva.Text.prototype.measureSize;

const samples = new Map<string, Sample>();

/** What Konva's layout of a text leaves on it. */
interface Layout {
  textArr: Konva.Text['textArr'];
  textWidth: number;
  textHeight: number;
  _baselineShift: number;
}
type LaidOut = Konva.Text & Measured & Layout & { _setTextData(): void };

const ownLayout = (Konva.Text.prototype as unknown as LaidOut)._setTextData;
const layouts = new Map<string, Layout>();
/** Layouts kept at most, cleared whole past it: a page shows a few thousand readings at most. */
const MAX_LAID_OUT = 4096;
/** Samples kept at most, cleared whole past it: a page shows a few fonts. */
const MAX_MEASURED = 256;

/** A font loaded since may measure otherwise: measured again. */
if (typeof document !== 'undefined') document.fonts?.addEventListener?.('loadingdone', () => forgetMeasures());

export function forgetMeasures(): void {
  samples.clear();
  layouts.clear();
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

/**
 * Everything Konva's layout reads: font, box, spacing, wrapping, kerning and
 * the string. Its lines are shared between the texts given them: Konva only
 * reads them once laid out.
 */
function setTextData(this: LaidOut): void {
  const a = this.attrs;
  // A text drawn glyph by glyph is Konva's own business.
  if (a.charRenderFunc) return ownLayout.call(this);
  const key = `${this._getContextFont()}\n${a.width}\n${a.height}\n${a.padding}\n${a.lineHeight}\n${a.letterSpacing}\n${a.wrap}\n${a.ellipsis}\n${a.align}\n${a.direction}\n${this.text()}`;
  const kept = layouts.get(key);
  if (kept !== undefined) {
    this.textArr = kept.textArr;
    this.textWidth = kept.textWidth;
    this.textHeight = kept.textHeight;
    this._baselineShift = kept._baselineShift;
    return;
  }
  ownLayout.call(this);
  if (layouts.size >= MAX_LAID_OUT) layouts.clear();
  layouts.set(key, { textArr: this.textArr, textWidth: this.textWidth, textHeight: this.textHeight, _baselineShift: this._baselineShift });
}

/** Has the text `t` answer Konva's measure of its font from the one made before, and its layout from one of the same string, font and box made before. */
export function measureOnce(t: Konva.Text): void {
  const own = t as unknown as { measureSize: typeof measureSize; _setTextData: typeof setTextData };
  own.measureSize = measureSize;
  own._setTextData = setTextData;
}
