// The shape of a message area: one object of Korean texts (the default
// language) and the English texts under the same keys. Areas are merged into
// the one table per language that t() reads.
export type Lang = 'ko' | 'en';
export const LANGS: readonly Lang[] = ['ko', 'en'];
export const DEFAULT_LANG: Lang = 'ko';

export interface Area<K extends string> {
  ko: Readonly<Record<K, string>>;
  en: Readonly<Record<K, string>>;
}

/** Declares an area; the type makes a key missing from "en" a compile error. */
export function area<const T extends Record<string, string>>(ko: T, en: { readonly [K in keyof T]: string }): Area<keyof T & string> {
  return { ko, en };
}

/** Fills each "{}" with the next value, in order; extra "{}" stay as they are. */
export function format(template: string, values: ReadonlyArray<unknown>): string {
  let i = 0;
  return template.replace(/\{\}/g, (m) => (i < values.length ? String(values[i++]) : m));
}
