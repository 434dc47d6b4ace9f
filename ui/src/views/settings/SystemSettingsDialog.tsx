// "시스템 설정": operation, canvas and theme. Only the theme is chosen here
// so far; the operation and canvas settings come with their own work.
import { useState } from 'react';
import { useT, type MessageKey } from '../../messages';
import { DialogFrame, NotBuilt } from '../../frame/DialogFrame';
import { THEMES, useThemeStore, type Theme } from '../../frame/theme';

type Section = 'operation' | 'canvas' | 'theme';
const SECTIONS: ReadonlyArray<[Section, MessageKey]> = [
  ['operation', 'settings.operation'],
  ['canvas', 'settings.canvas'],
  ['theme', 'settings.theme'],
];
const THEME_CAPTIONS: Readonly<Record<Theme, MessageKey>> = { light: 'settings.theme.light', dark: 'settings.theme.dark' };

export function SystemSettingsDialog(props: { onClose: () => void }) {
  const t = useT();
  const [section, setSection] = useState<Section>('theme');
  const theme = useThemeStore((s) => s.theme);
  return (
    <DialogFrame title={t('settings.title')} onClose={props.onClose} width={560} height={380}>
      <div className="settings-layout">
        <div className="settings-sections" role="tablist" aria-orientation="vertical">
          {SECTIONS.map(([id, caption]) => (
            <button key={id} role="tab" aria-selected={section === id} onClick={() => setSection(id)}>
              {t(caption)}
            </button>
          ))}
        </div>
        <div className="settings-panel" role="tabpanel">
          {section === 'theme' ? (
            <fieldset className="choice-list" data-testid="theme-choice">
              <legend>{t('settings.theme')}</legend>
              {THEMES.map((th) => (
                <label key={th} className="inline">
                  <input type="radio" name="theme" value={th} checked={theme === th} onChange={() => useThemeStore.getState().setTheme(th)} />
                  <span className={`theme-swatch theme-swatch-${th}`} aria-hidden="true" />
                  {t(THEME_CAPTIONS[th])}
                </label>
              ))}
            </fieldset>
          ) : (
            <NotBuilt name={t(section === 'operation' ? 'settings.operation' : 'settings.canvas')} />
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        <button onClick={props.onClose}>{t('cmd.close')}</button>
      </div>
    </DialogFrame>
  );
}
