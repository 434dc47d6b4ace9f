// The language choice: this window and the others of the origin follow at
// once, and the desktop program learns it for its own texts.
import { invokeQuiet } from '../bridge';
import { LANGS, useLangStore, useT, type Lang } from '../messages';
import type { ViewProps } from './viewTable';

export function chooseLanguage(lang: Lang): void {
  useLangStore.getState().setLang(lang);
  invokeQuiet('set_lang', lang);
}

export function LanguageDialog(props: ViewProps) {
  const t = useT();
  const lang = useLangStore((s) => s.lang);
  return (
    <div className="language-choice" role="radiogroup" aria-label={props.title}>
      {LANGS.map((l) => (
        <label key={l}>
          <input
            type="radio"
            name="lang"
            value={l}
            checked={lang === l}
            onChange={() => {
              chooseLanguage(l);
              props.close();
            }}
          />
          {t(l === 'ko' ? 'lang.ko' : 'lang.en')}
        </label>
      ))}
    </div>
  );
}
