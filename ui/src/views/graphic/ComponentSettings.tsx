// The settings of the selected component: caption, text, tag bindings by
// role, a button's value, a value box's unit and decimals, switches'
// options and the disable/hide rule. Enter or "저장" applies them.
import { useEffect, useState } from 'react';
import { BUTTON_TYPES, ROLE_CAPTIONS, SWITCH_TYPES, rolesFor, tagTypesForRole } from '../../components/catalog';
import { useTagStore } from '../../live/tagStore';
import { actionValueFor } from '../../pages/control';
import { uniqueLabelOnSave } from '../../pages/labels';
import type { PageComponent } from '../../pages/model';
import { findTag, indexTags } from '../../pages/values';
import { useShellStore } from '../../frame/shellStore';

const UNITS = ['', '°C', '°F', '%', 'bar', 'kPa', 'MPa', 'psi', 'L/min', 'm³/h', 'kW', 'kWh', 'Hz', 'A', 'V', 'rpm', 'mm', 'm', 'ppm'];
const CONDITION_TYPES = [
  ['none', '없음'],
  ['disable', '비활성화'],
  ['hide', '숨기기'],
] as const;

function tagName(id: string): string {
  const tagMap = useTagStore.getState().tagMap;
  const rec = findTag(id, { tagMap, index: indexTags(tagMap) }).record;
  return typeof rec?.name === 'string' && rec.name ? rec.name : id;
}

/** A tag chosen for a role; a command tag also names the toasts, and a combined switch binding reads what it writes. */
export function bindRole(c: PageComponent, role: string, tagId: string | null): PageComponent {
  const tags: Record<string, unknown> = { ...(c.tags ?? {}), [role]: tagId };
  const out: PageComponent = { ...c, tags };
  const combined = SWITCH_TYPES.has(c.type) && c.useSplitTags !== true;
  if (role === 'action' && combined) {
    tags.val = tagId;
    tags.sts = null;
  }
  if (role === 'action' && tagId) {
    const name = tagName(tagId);
    out.toastOn = `${name} ON`;
    out.toastOff = `${name} OFF`;
  }
  return out;
}

export function ComponentSettings(props: { component: PageComponent; all: readonly PageComponent[]; onSave: (c: PageComponent) => void }) {
  const [draft, setDraft] = useState<PageComponent>(props.component);
  useEffect(() => setDraft(props.component), [props.component]);
  const c = draft;
  const style = (c.style ?? {}) as Record<string, unknown>;
  const setStyle = (k: string, v: unknown) => setDraft({ ...c, style: { ...style, [k]: v } });
  const roles = rolesFor(c);
  const mode = String(c.tags?.actionValueMode ?? 'toggle');
  const save = () => props.onSave({ ...c, label: uniqueLabelOnSave(c, props.all) });
  return (
    <form
      className="component-settings"
      data-testid="component-settings"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <h3>
        {c.type} <small>{c.id}</small>
      </h3>
      <label>
        라벨
        <input name="label" value={c.label ?? ''} onChange={(e) => setDraft({ ...c, label: e.target.value })} />
      </label>
      <label className="inline">
        <input type="checkbox" checked={c.showLabel === true} onChange={(e) => setDraft({ ...c, showLabel: e.target.checked })} />
        라벨 표시
      </label>
      {('text' in c || BUTTON_TYPES.has(c.type) || c.type === 'Text') && (
        <label>
          문자
          <input name="text" value={String(c.text ?? '')} onChange={(e) => setDraft({ ...c, text: e.target.value })} />
        </label>
      )}
      {[...roles, ...(roles.length > 0 && !roles.includes('disableCondition') ? ['disableCondition'] : [])].map((role) => (
        <label key={role}>
          {ROLE_CAPTIONS[role] ?? role}
          <span className="tag-field">
            <input
              name={`tag-${role}`}
              value={String(c.tags?.[role] ?? '')}
              onChange={(e) => setDraft(bindRole(c, role, e.target.value || null))}
            />
            <button
              type="button"
              onClick={() =>
                useShellStore.getState().openTagBrowser({
                  current: typeof c.tags?.[role] === 'string' ? (c.tags[role] as string) : null,
                  filterTypes: tagTypesForRole(role),
                  onChoose: (id) => setDraft((d) => bindRole(d, role, id)),
                })
              }
            >
              …
            </button>
          </span>
        </label>
      ))}
      {BUTTON_TYPES.has(c.type) && (
        <>
          <label>
            전송 값
            <select
              name="actionValueMode"
              value={mode}
              onChange={(e) =>
                setDraft({ ...c, tags: { ...(c.tags ?? {}), actionValueMode: e.target.value, actionValue: actionValueFor(e.target.value, String(c.tags?.actionValue ?? '')) } })
              }
            >
              <option value="toggle">토글</option>
              <option value="0">0</option>
              <option value="1">1</option>
              <option value="custom">직접 입력</option>
            </select>
          </label>
          {mode === 'custom' && (
            <input name="actionValue" value={String(c.tags?.actionValue ?? '')} onChange={(e) => setDraft({ ...c, tags: { ...(c.tags ?? {}), actionValue: e.target.value } })} />
          )}
        </>
      )}
      {SWITCH_TYPES.has(c.type) && (
        <>
          <label className="inline">
            <input type="checkbox" checked={c.useSplitTags === true} onChange={(e) => setDraft({ ...c, useSplitTags: e.target.checked })} />
            쓰기/읽기 태그 분리
          </label>
          <label className="inline">
            <input type="checkbox" checked={c.invertAction === true} onChange={(e) => setDraft({ ...c, invertAction: e.target.checked })} />
            반전 (ON=0)
          </label>
        </>
      )}
      {c.type === 'ValueBox' && (
        <>
          <label>
            단위
            <select name="unit" value={String(style.unit ?? '')} onChange={(e) => setStyle('unit', e.target.value)}>
              {UNITS.map((u) => (
                <option key={u} value={u}>
                  {u || '없음'}
                </option>
              ))}
            </select>
          </label>
          <label>
            소수점
            <select name="decimals" value={String(style.decimals ?? '')} onChange={(e) => setStyle('decimals', e.target.value === '' ? '' : Number(e.target.value))}>
              <option value="">자동</option>
              {[0, 1, 2, 3].map((d) => (
                <option key={d} value={d}>
                  {d}
                </option>
              ))}
            </select>
          </label>
        </>
      )}
      {roles.length > 0 && (
        <>
          <label>
            조건
            <select name="conditionType" value={String(style.conditionType ?? 'none')} onChange={(e) => setStyle('conditionType', e.target.value)}>
              {CONDITION_TYPES.map(([v, t]) => (
                <option key={v} value={v}>
                  {t}
                </option>
              ))}
            </select>
          </label>
          {style.conditionType === 'disable' || style.conditionType === 'hide' ? (
            <span className="inline">
              <select name="conditionOperator" value={String(style.conditionOperator ?? '==')} onChange={(e) => setStyle('conditionOperator', e.target.value)}>
                {['==', '!=', '>', '<'].map((o) => (
                  <option key={o}>{o}</option>
                ))}
              </select>
              <input name="conditionValue" value={String(style.conditionValue ?? '1')} onChange={(e) => setStyle('conditionValue', e.target.value)} />
            </span>
          ) : null}
          <label>
            쓰기 수식 (x)
            <input name="writeExpression" value={String(style.writeExpression ?? '')} onChange={(e) => setStyle('writeExpression', e.target.value)} />
          </label>
        </>
      )}
      <div className="dialog-buttons">
        <button type="submit">저장</button>
      </div>
    </form>
  );
}
