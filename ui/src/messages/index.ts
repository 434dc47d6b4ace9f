// One message table per language, made from the areas below; components ask
// for a key with t() or useT(). Adding an area is one import and one entry.
// The areas of views that load on demand come with their view: each such
// area registers itself when its module is loaded (the views import it), so
// their texts stay out of the first screen's code; their keys are known to
// the type checker all the same.
import { create } from 'zustand';
import { DEFAULT_LANG, LANGS, format, type Lang } from './table';
import { shell } from './shell';
import { exhibit } from './exhibit';
import { components } from './components';
import { control } from './control';
import { menu } from './menu';
import { live } from './live';
import { tags } from './tags';
import { auth } from './auth';
import { project } from './project';
import { commands } from './commands';
import { graphic } from './graphic';
import { pages } from './pages';
import { diagnostics } from './diagnostics';
import type { discovery } from './discovery';
import type { services } from './services';
import type { logic } from './logic';
import type { comm } from './comm';
import { alarms } from './alarms';
import type { accounts } from './accounts';
import type { help } from './help';
import { settings } from './settings';
import type { tagManage } from './tagManage';
import type { energy } from './energy';
import type { trend } from './trend';
import type { schedule } from './schedule';
import type { collection } from './collection';
import type { aistudio } from './aistudio';
import type { psychro } from './psychro';
import { assistant } from './assistant';

const AREAS = [
  shell,
  exhibit,
  components,
  control,
  menu,
  live,
  tags,
  auth,
  project,
  commands,
  graphic,
  pages,
  diagnostics,
  alarms,
  settings,
  assistant,
] as const;

type AreaKeys<A> = A extends { ko: Readonly<Record<infer K, string>> } ? K : never;
type LazyArea = typeof discovery | typeof logic | typeof comm | typeof tagManage | typeof energy | typeof trend | typeof schedule | typeof collection | typeof aistudio | typeof psychro | typeof accounts | typeof services | typeof help;
export type MessageKey = AreaKeys<(typeof AREAS)[number]> | AreaKeys<LazyArea>;

interface Area {
  ko: Readonly<Record<string, string>>;
  en: Readonly<Record<string, string>>;
}

const TABLES: Record<Lang, Record<string, string>> = { ko: {}, en: {} };
const registered = new Set<Area>();

/** Adds an area's texts to the tables; an area registers once, a key may be declared once. */
export function registerMessages<A extends Area>(area: A): A {
  if (registered.has(area)) return area;
  for (const lang of LANGS)
    for (const k of Object.keys(area[lang])) if (k in TABLES[lang]) throw new Error(`message key ${k} is declared twice`);
  for (const lang of LANGS) Object.assign(TABLES[lang], area[lang]);
  registered.add(area);
  return area;
}
for (const a of AREAS) registerMessages(a);

export const MESSAGES: Readonly<Record<Lang, Readonly<Record<MessageKey, string>>>> = TABLES as Record<Lang, Record<MessageKey, string>>;

export const LANGUAGE_KEY = 'scada_language';

function storedLang(): Lang {
  const v = typeof localStorage !== 'undefined' ? localStorage.getItem(LANGUAGE_KEY) : null;
  return (LANGS as readonly string[]).includes(v ?? '') ? (v as Lang) : DEFAULT_LANG;
}

interface LangStore {
  lang: Lang;
  /** Chooses the language of this window and of every other window of the origin. */
  setLang: (lang: Lang) => void;
}

export const useLangStore = create<LangStore>((set) => ({
  lang: storedLang(),
  setLang: (lang) => {
    if (typeof localStorage !== 'undefined') localStorage.setItem(LANGUAGE_KEY, lang);
    set({ lang });
  },
}));

// Other windows share local storage: a choice made in one reaches them all.
if (typeof window !== 'undefined' && typeof window.addEventListener === 'function')
  window.addEventListener('storage', (e) => {
    if (e.key === LANGUAGE_KEY) useLangStore.setState({ lang: storedLang() });
  });

/** The text of a key in the current language, with each "{}" filled in order. */
export function t(key: MessageKey, ...values: unknown[]): string {
  const lang = useLangStore.getState().lang;
  return format(MESSAGES[lang][key] ?? MESSAGES[DEFAULT_LANG][key] ?? key, values);
}

/** t() for components: they draw again when the language changes. */
export function useT(): typeof t {
  useLangStore((s) => s.lang);
  return t;
}

export { LANGS, DEFAULT_LANG, format, type Lang } from './table';
