// Checks an image file the user brings in before it reaches a page: the kind
// is read from the file's own bytes (a name or a browser's guess can lie),
// the size is bounded because the picture is stored inside the page list,
// and SVG text is cleaned before it is stored.
import { symbolSource, type CustomSymbol } from './paletteLists';

/** Pictures are stored in the page list as data URLs; bigger files would bloat every save. */
export const IMAGE_MAX_BYTES = 2 * 1024 * 1024;

export type ImageKind = 'svg' | 'png' | 'jpeg' | 'gif' | 'webp';
export type ImageProblem = 'empty' | 'tooLarge' | 'notImage' | 'emptySvg';

export const ACCEPT = 'image/svg+xml,image/png,image/jpeg,image/gif,image/webp,.svg,.png,.jpg,.jpeg,.gif,.webp';

const startsWith = (b: Uint8Array, sig: readonly number[], at = 0) => sig.every((v, i) => b[at + i] === v);

/** The SVG text of `bytes`, when they are UTF-8 text whose first element is <svg>. */
function svgText(bytes: Uint8Array): string | null {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  // Prolog, comments and a document type may come before the root element.
  const head = text.replace(/^\uFEFF/, '').replace(/^(\s+|<\?xml[^>]*\?>|<!--[\s\S]*?-->|<!DOCTYPE[^>[]*(\[[\s\S]*?\])?\s*>)*/i, '');
  return /^<svg[\s>/]/i.test(head) ? text : null;
}

/** The kind of picture the bytes hold, or null. */
export function sniffImage(bytes: Uint8Array): ImageKind | null {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'jpeg';
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38]) && (bytes[4] === 0x37 || bytes[4] === 0x39) && bytes[5] === 0x61) return 'gif';
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8)) return 'webp';
  return svgText(bytes) !== null ? 'svg' : null;
}

function base64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

/** The file name without its extension: the picture's name in the page. */
export function imageName(fileName: string): string {
  const base = fileName.replace(/^.*[\\/]/, '');
  return base.replace(/\.[a-z0-9]+$/i, '') || base;
}

export type Prepared = { ok: true; symbol: CustomSymbol; kind: ImageKind } | { ok: false; problem: ImageProblem };

/**
 * The picture as a symbol to place, or why it is refused. `clean` is the
 * SVG cleaning of the application (it runs in the page, with a DOM).
 */
export function prepareImage(bytes: Uint8Array, fileName: string, clean: (svg: string) => string): Prepared {
  if (bytes.length === 0) return { ok: false, problem: 'empty' };
  if (bytes.length > IMAGE_MAX_BYTES) return { ok: false, problem: 'tooLarge' };
  const kind = sniffImage(bytes);
  if (!kind) return { ok: false, problem: 'notImage' };
  const name = imageName(fileName);
  if (kind !== 'svg') return { ok: true, kind, symbol: { name, svg: false, src: `data:image/${kind};base64,${base64(bytes)}` } };
  const cleaned = clean(svgText(bytes) ?? '');
  if (!/<svg[\s>/]/i.test(cleaned)) return { ok: false, problem: 'emptySvg' };
  return { ok: true, kind, symbol: { name, svg: true, src: symbolSource(true, cleaned) } };
}

/**
 * Where the next picture's centre goes: the middle of the page, moved on by
 * 20 units down and right while a component already sits exactly there, so
 * a second insert does not hide the first.
 */
export function freeSpot(middle: { x: number; y: number }, size: number, existing: ReadonlyArray<{ x: number; y: number }>): { x: number; y: number } {
  const taken = new Set(existing.map((c) => `${c.x},${c.y}`));
  let at = middle;
  for (let i = 0; i < 100 && taken.has(`${at.x - size / 2},${at.y - size / 2}`); i++) at = { x: at.x + 20, y: at.y + 20 };
  return at;
}
