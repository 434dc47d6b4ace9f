// The settings panel of a full-page dashboard: the captions and the tags
// behind every numeric and equipment slot.
import { useEffect, useState } from 'react';
import { getAllTags } from '../../api/tags';
import { DialogFrame } from '../../frame/DialogFrame';
import { indexTags } from '../../pages/values';
import { useT } from '../../messages';
import { DASHBOARDS, type DashboardType, type Options } from './dashboardLogic';
import '../../messages/energy';

const CAPTIONS: Partial<Record<DashboardType, readonly string[]>> = {
  _native_cyber: ['subTitle', 'panel1Title', 'panel2Title', 'threatTitle', 'locationText', 'btnText'],
  _native_matrix: ['systemStatus', 'leftPanelTitle', 'rightPanelTitle', 'centerCoreLabel', 'bottomTickerLabel'],
  _native_dystopia_city: ['subTitle', 'leftPanelTitle', 'rightPanelTitle'],
  _native_building_twin: ['leftPanelTitle', 'rightPanelTitle'],
  _native_data_core: ['subTitle'],
  _native_apartment: ['subTitle'],
  _native_smart_factory: ['subTitle', 'nav1', 'nav2', 'nav3', 'nav4'],
  _native_tactical_console: ['subTitle'],
  _native_smart_building: ['siteImage', 'navCount', ...[1, 2, 3, 4, 5, 6].flatMap((k) => [`nav${k}Label`, `nav${k}Target`])],
};

export function DashboardSettings(props: { type: DashboardType; options: Options; onSave: (o: Options) => void; onClose: () => void }) {
  const t = useT();
  const [o, setO] = useState<Options>(props.options);
  // The project's tags, read when the panel opens (the editor runs no live feed).
  const [index, setIndex] = useState<Map<string, unknown> | null>(null);
  useEffect(() => {
    void getAllTags().then((m) => setIndex(indexTags(m)), () => setIndex(null));
  }, []);
  const def = DASHBOARDS[props.type];
  const val = (k: string) => (o[k] === undefined || o[k] === null ? '' : String(o[k]));
  const set = (k: string, v: string) => setO({ ...o, [k]: v });
  const tagField = (k: string, placeholder: string) => {
    const id = val(k).trim();
    return (
      <>
        <input name={k} placeholder={placeholder} value={val(k)} onChange={(e) => set(k, e.target.value)} />
        {id && index && !index.has(id) && (
          <span className="field-error" data-missing-tag={k}>
            {t('dash.set.missing')}
          </span>
        )}
      </>
    );
  };
  return (
    <DialogFrame title={t('dash.set.title')} onClose={props.onClose} width={760} height={760}>
      <form
        className="dash-settings"
        onSubmit={(e) => {
          e.preventDefault();
          props.onSave(o);
          props.onClose();
        }}
      >
        <p className="dash-muted">
          {t('dash.set.help')}
        </p>
        <fieldset>
          <label>
            mainTitle
            <input name="mainTitle" value={val('mainTitle')} onChange={(e) => set('mainTitle', e.target.value)} />
          </label>
          {(CAPTIONS[props.type] ?? []).map((k) => (
            <label key={k}>
              {k}
              <input name={k} value={val(k)} onChange={(e) => set(k, e.target.value)} />
            </label>
          ))}
        </fieldset>
        {def.metrics.length > 0 && (
          <fieldset>
            <legend>{t('dash.set.link')}</legend>
            {def.metrics.map((m, i) => {
              const k = i + 1;
              return (
                <div key={k} className="dash-settings-row" data-metric-row={k}>
                  <label>
                    {t('dash.set.metricName', k)}
                    <input name={`metric${k}Label`} placeholder={m.label} value={val(`metric${k}Label`)} onChange={(e) => set(`metric${k}Label`, e.target.value)} />
                  </label>
                  <label>
                    {t('dash.set.unit')}
                    <input name={`metric${k}Unit`} placeholder={m.unit} value={o[`metric${k}Unit`] === undefined ? m.unit : val(`metric${k}Unit`)} onChange={(e) => set(`metric${k}Unit`, e.target.value)} />
                  </label>
                  <label>
                    {t('dash.set.tag')}
                    {tagField(`metric${k}Tag`, t('dash.set.tagHint'))}
                  </label>
                </div>
              );
            })}
            {Array.from({ length: def.statuses }, (_, i) => {
              const k = i + 1;
              return (
                <div key={`s${k}`} className="dash-settings-row" data-status-row={k}>
                  <label>
                    {t('dash.set.statusName', k)}
                    <input name={`status${k}Label`} placeholder={t('dash.set.statusHint')} value={val(`status${k}Label`)} onChange={(e) => set(`status${k}Label`, e.target.value)} />
                  </label>
                  <label className="wide">
                    {t('dash.set.statusTag')}
                    {tagField(`status${k}Tag`, t('dash.set.statusTagHint'))}
                  </label>
                </div>
              );
            })}
          </fieldset>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            {t('dash.set.cancel')}
          </button>
          <button type="submit" className="primary">
            {t('energy.save')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
