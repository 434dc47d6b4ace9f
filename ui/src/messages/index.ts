// One message table per language, made from the areas below; components ask
// for a key with t() or useT(). Adding an area is one import and one entry.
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
import { discovery } from './discovery';
import { services } from './services';
import { logic } from './logic';
import { comm } from './comm';
import { alarms } from './alarms';
import { accounts } from './accounts';
import { settings } from './settings';
import { tagManage } from './tagManage';
import { energy } from './energy';
import { trend } from './trend';
import { schedule } from './schedule';
import { collection } from './collection';
import { aistudio } from './aistudio';
import { psychro } from './psychro';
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
  discovery,
  services,
  logic,
  comm,
  alarms,
  accounts,
  settings,
  tagManage,
  energy,
  trend,
  schedule,
  collection,
  aistudio,
  psychro,
  assistant,
] as const;

type AreaKeys<A> = A extends { ko: Readonly<Record<infer K, string>> } ? K : never;
export type MessageKey = AreaKeys<(typeof AREAS)[number]>;

function merge(lang: Lang): Readonly<Record<MessageKey, string>> {
  const out: Record<string, string> = {};
  for (const a of AREAS) {
    for (const [k, v] of Object.entries(a[lang])) {
      if (k in out) throw new Error(`message key ${k} is declared twice`);
      out[k] = v;
    }
  }
  return out as Record<MessageKey, string>;
}

export const MESSAGES: Readonly<Record<Lang, Readonly<Record<MessageKey, string>>>> = { ko: merge('ko'), en: merge('en') };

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
