// The settings panel of a full-page dashboard: the captions and the tags
// behind every numeric and equipment slot.
import { useEffect, useState } from 'react';
import { getAllTags } from '../../api/tags';
import { DialogFrame } from '../../frame/DialogFrame';
import { indexTags } from '../../pages/values';
import { DASHBOARDS, type DashboardType, type Options } from './dashboardLogic';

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
            프로젝트에 없는 태그입니다.
          </span>
        )}
      </>
    );
  };
  return (
    <DialogFrame title="대시보드 속성 설정" onClose={props.onClose} width={760} height={760}>
      <form
        className="dash-settings"
        onSubmit={(e) => {
          e.preventDefault();
          props.onSave(o);
          props.onClose();
        }}
      >
        <p className="dash-muted">
          화면의 숫자와 설비 상태는 여기서 연결한 태그 값만 보여 줍니다. 연결하지 않은 칸은 "-"로 나옵니다. 경보 건수와 경보 줄은 실제 발생 중인 경보입니다.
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
            <legend>값 연결</legend>
            {def.metrics.map((m, i) => {
              const k = i + 1;
              return (
                <div key={k} className="dash-settings-row" data-metric-row={k}>
                  <label>
                    숫자 칸 {k} 이름
                    <input name={`metric${k}Label`} placeholder={m.label} value={val(`metric${k}Label`)} onChange={(e) => set(`metric${k}Label`, e.target.value)} />
                  </label>
                  <label>
                    단위
                    <input name={`metric${k}Unit`} placeholder={m.unit} value={o[`metric${k}Unit`] === undefined ? m.unit : val(`metric${k}Unit`)} onChange={(e) => set(`metric${k}Unit`, e.target.value)} />
                  </label>
                  <label>
                    태그
                    {tagField(`metric${k}Tag`, '태그 ID (비우면 - 로 표시)')}
                  </label>
                </div>
              );
            })}
            {Array.from({ length: def.statuses }, (_, i) => {
              const k = i + 1;
              return (
                <div key={`s${k}`} className="dash-settings-row" data-status-row={k}>
                  <label>
                    설비 {k} 이름
                    <input name={`status${k}Label`} placeholder="비우면 태그 ID로 표시" value={val(`status${k}Label`)} onChange={(e) => set(`status${k}Label`, e.target.value)} />
                  </label>
                  <label className="wide">
                    운전 상태 태그 (0이면 정지, 그 밖이면 운전)
                    {tagField(`status${k}Tag`, '태그 ID (비우면 목록에서 빠짐)')}
                  </label>
                </div>
              );
            })}
          </fieldset>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            취소
          </button>
          <button type="submit" className="primary">
            저장
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
