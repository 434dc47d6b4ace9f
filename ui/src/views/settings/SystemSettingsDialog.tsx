// "시스템 설정": operation (commercial mode, silent reload, page rotation:
// the server's configs, mirrored into local storage), canvas (page
// transition, pointer coordinates, touch mode), theme and language, and the
// optional modules. The browser-side settings apply and persist at once;
// the operation settings are saved with their button, since the server
// checks the right to change them.
import { useEffect, useState } from 'react';
import { getConfigs, saveConfigs } from '../../api/configs';
import { mirrorToLocalStorage, operationSettings, validTime, type OperationSettings } from '../../auth/operationMode';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { THEMES, useThemeStore, type Theme } from '../../frame/theme';
import { LANGS, useLangStore, useT, type MessageKey } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import { invokeQuiet } from '../../bridge';
import './settings.css';

type Section = 'operation' | 'canvas' | 'theme' | 'modules';
const SECTIONS: ReadonlyArray<[Section, MessageKey]> = [
  ['operation', 'settings.operation'],
  ['canvas', 'settings.canvas'],
  ['theme', 'settings.theme'],
  ['modules', 'sys.modules'],
];
const THEME_CAPTIONS: Readonly<Record<Theme, MessageKey>> = { light: 'settings.theme.light', dark: 'settings.theme.dark' };
const TRANSITIONS: ReadonlyArray<[string, MessageKey]> = [
  ['cyber-page-transition', 'sys.canvas.transition.page'],
  ['cyber-slide-transition', 'sys.canvas.transition.slide'],
  ['cyber-matrix-transition', 'sys.canvas.transition.matrix'],
  ['none', 'sys.canvas.transition.none'],
];
const MODULES: ReadonlyArray<[string, MessageKey]> = [
  ['scada_bems_enabled', 'sys.mod.bems'],
  ['scada_ai_enabled', 'sys.mod.ai'],
  ['scada_psychrometric_enabled', 'sys.mod.psychrometric'],
  ['scada_ai_assistant_enabled', 'sys.mod.aiAssistant'],
  ['scada_maintenance_widget_enabled', 'sys.mod.maintenance'],
  ['scada_power_monitoring_enabled', 'sys.mod.power'],
];

/** A local "true"/"false" setting that persists as it changes. */
function useFlag(key: string): [boolean, (v: boolean) => void] {
  const [v, setV] = useState(() => localStorage.getItem(key) === 'true');
  return [
    v,
    (next) => {
      localStorage.setItem(key, String(next));
      setV(next);
    },
  ];
}

function Flag(props: { storageKey: string; caption: string }) {
  const [on, set] = useFlag(props.storageKey);
  return (
    <label className="inline">
      <input type="checkbox" name={props.storageKey} checked={on} onChange={(e) => set(e.target.checked)} /> {props.caption}
    </label>
  );
}

function OperationPanel() {
  const t = useT();
  const pages = useProjectStore((s) => s.pages);
  const [s, setS] = useState<OperationSettings | null>(null);
  const [time, setTime] = useState('');
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    getConfigs()
      .then((c) => {
        const o = operationSettings(c);
        setS(o);
        setTime(o.autoRefreshTime ?? '');
      })
      .catch(() => setS(operationSettings({})));
  }, []);
  if (!s) return null;
  const edit = (patch: Partial<OperationSettings>) => {
    setMessage(null);
    setS({ ...s, ...patch });
  };
  const save = async () => {
    if (time !== '' && validTime(time) === null) return setMessage({ ok: false, text: t('sys.op.badTime') });
    const next = operationSettings({ ...s, autoRefreshTime: time === '' ? null : time });
    try {
      await saveConfigs({ ...next, autoRotateTargetPages: next.autoRotateTargetPages });
      mirrorToLocalStorage(next, localStorage);
      setS(next);
      setMessage({ ok: true, text: t('sys.op.saved') });
    } catch (e) {
      setMessage({ ok: false, text: t('sys.op.saveFailed', e instanceof Error ? e.message : String(e)) });
    }
  };
  const numberField = (name: keyof OperationSettings, caption: MessageKey, min: number, max: number, value: number | null) => (
    <label className="sys-field">
      <span>{t(caption)}</span>
      <input name={name} type="number" min={min} max={max} value={value ?? ''} onChange={(e) => edit({ [name]: e.target.value === '' ? null : Number(e.target.value) } as Partial<OperationSettings>)} />
    </label>
  );
  return (
    <div className="sys-panel" data-testid="settings-operation">
      <label className="inline">
        <input type="checkbox" name="isOperationMode" checked={s.isOperationMode} onChange={(e) => edit({ isOperationMode: e.target.checked })} /> {t('sys.op.mode')}
      </label>
      {numberField('autoRefreshHours', 'sys.op.refreshHours', 1, 24, s.autoRefreshHours)}
      <label className="sys-field">
        <span>{t('sys.op.refreshTime')}</span>
        <input name="autoRefreshTime" placeholder="03:00" value={time} onChange={(e) => setTime(e.target.value)} />
      </label>
      <label className="inline">
        <input type="checkbox" name="isAutoRotateEnabled" checked={s.isAutoRotateEnabled} onChange={(e) => edit({ isAutoRotateEnabled: e.target.checked })} /> {t('sys.op.rotate')}
      </label>
      {numberField('autoRotateIdleMinutes', 'sys.op.rotateIdle', 1, 60, s.autoRotateIdleMinutes)}
      {numberField('autoRotateIntervalSeconds', 'sys.op.rotateInterval', 5, 300, s.autoRotateIntervalSeconds)}
      <label className="sys-field">
        <span>{t('sys.op.rotateTargets')}</span>
        <select
          multiple
          name="autoRotateTargetPages"
          value={s.autoRotateTargetPages}
          onChange={(e) => edit({ autoRotateTargetPages: [...e.target.selectedOptions].map((o) => o.value) })}
        >
          {pages
            .filter((p) => !p.isFolder)
            .map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
        </select>
      </label>
      {message && (
        <div className={message.ok ? 'sys-ok' : 'form-error'} role={message.ok ? 'status' : 'alert'}>
          {message.text}
        </div>
      )}
      <div>
        <button className="sys-save" onClick={() => void save()}>
          {t('sys.save')}
        </button>
      </div>
    </div>
  );
}

function CanvasPanel() {
  const t = useT();
  const [transition, setTransition] = useState(() => localStorage.getItem('scada_page_transition') ?? 'cyber-page-transition');
  return (
    <div className="sys-panel" data-testid="settings-canvas">
      <label className="sys-field">
        <span>{t('sys.canvas.transition')}</span>
        <select
          name="scada_page_transition"
          value={transition}
          onChange={(e) => {
            localStorage.setItem('scada_page_transition', e.target.value);
            setTransition(e.target.value);
          }}
        >
          {TRANSITIONS.map(([v, c]) => (
            <option key={v} value={v}>
              {t(c)}
            </option>
          ))}
        </select>
      </label>
      <Flag storageKey="scada_show_coords" caption={t('sys.canvas.coords')} />
      <Flag storageKey="scada_touch_mode" caption={t('sys.canvas.touch')} />
      <div>
        <button className="sys-save" onClick={() => useShellStore.getState().openDialog('view_font')}>
          {t('sys.canvas.font')}
        </button>
      </div>
    </div>
  );
}

export function SystemSettingsDialog(props: { onClose: () => void }) {
  const t = useT();
  const [section, setSection] = useState<Section>('theme');
  const theme = useThemeStore((s) => s.theme);
  const lang = useLangStore((s) => s.lang);
  return (
    <DialogFrame title={t('settings.title')} onClose={props.onClose} width={680} height={620}>
      <div className="settings-layout" data-testid="system-settings">
        <div className="settings-sections" role="tablist" aria-orientation="vertical">
          {SECTIONS.map(([id, caption]) => (
            <button key={id} role="tab" aria-selected={section === id} onClick={() => setSection(id)}>
              {t(caption)}
            </button>
          ))}
        </div>
        <div className="settings-panel" role="tabpanel">
          {section === 'operation' && <OperationPanel />}
          {section === 'canvas' && <CanvasPanel />}
          {section === 'theme' && (
            <div className="sys-panel">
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
              <fieldset className="choice-list" data-testid="language-choice">
                <legend>{t('sys.language')}</legend>
                {LANGS.map((l) => (
                  <label key={l} className="inline">
                    <input type="radio" name="lang" value={l} checked={lang === l} onChange={() => {
                        useLangStore.getState().setLang(l);
                        invokeQuiet('set_lang', l);
                      }} />
                    {t(l === 'ko' ? 'lang.ko' : 'lang.en')}
                  </label>
                ))}
              </fieldset>
            </div>
          )}
          {section === 'modules' && (
            <fieldset className="choice-list" data-testid="settings-modules">
              <legend>{t('sys.modules')}</legend>
              {MODULES.map(([key, caption]) => (
                <Flag key={key} storageKey={key} caption={t(caption)} />
              ))}
            </fieldset>
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        <button onClick={props.onClose}>{t('cmd.close')}</button>
      </div>
    </DialogFrame>
  );
}
