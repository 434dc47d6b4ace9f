// Page texts and user graphics come from project files and templates that
// anyone may hand over: they are cleaned before they reach the DOM.
import DOMPurify from 'dompurify';

const SVG_PREFIX = /^data:image\/svg\+xml(;charset=[^,;]+)?(;base64)?,/i;

function decodeSvg(src: string): string | null {
  const m = SVG_PREFIX.exec(src);
  if (!m) return null;
  const body = src.slice(m[0].length);
  try {
    if (m[2]) {
      const bin = atob(body);
      return new TextDecoder().decode(Uint8Array.from(bin, (ch) => ch.charCodeAt(0)));
    }
    return decodeURIComponent(body);
  } catch {
    return '';
  }
}

/** SVG markup without scripts, event handlers or outside references; `dropText` also removes its texts. */
export function sanitizeSvg(svg: string, dropText = false): string {
  return DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true }, ...(dropText ? { FORBID_TAGS: ['text', 'tspan', 'textPath'] } : {}) });
}

// The rendered equipment pictures are served once, from graphics/webp/ where
// the symbol library finds them; a page that names one at the top of the
// graphics folder ("./graphics/heating_coil_on.webp") is pointed there.
const TOP_PICTURE = /^(\.\/)?graphics\/([\w-]+\.webp)$/i;

/**
 * An image source safe to load: SVG data URLs are sanitised and re-encoded;
 * raster data URLs and the application's own asset paths pass; anything else
 * (other origins, script URLs) is refused with null.
 */
export function safeImageSource(src: unknown, opts: { dropText?: boolean } = {}): string | null {
  if (typeof src !== 'string' || src === '') return null;
  const svg = decodeSvg(src);
  if (svg !== null) return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(sanitizeSvg(svg, opts.dropText === true))}`;
  if (/^data:image\/(png|jpe?g|gif|webp|bmp);base64,[a-z0-9+/=\s]+$/i.test(src)) return src;
  if (/^(\.\/)?(graphics|models|assets)\/[\w\-./ ]+\.(svg|png|jpe?g|gif|webp)$/i.test(src) && !src.includes('..')) return src.replace(TOP_PICTURE, '$1graphics/webp/$2');
  return null;
}

/** A page text shown in HTML: markup removed, only its text kept. */
export function plainText(text: unknown): string {
  if (text === null || text === undefined) return '';
  return DOMPurify.sanitize(String(text), { ALLOWED_TAGS: [], ALLOWED_ATTR: [], KEEP_CONTENT: true });
}
