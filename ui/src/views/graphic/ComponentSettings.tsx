// The settings of the selected component: caption, text, tag bindings by
// role, a button's value, a value box's unit and decimals, switches'
// options and the disable/hide rule; the type's descriptor says which
// sections it has. Enter or "저장" applies them.
import { useEffect, useState } from 'react';
import { roleCaption, rolesFor, tagTypesForRole } from '../../components/catalog';
import { descriptorOf } from '../../components/registry';
import { useTagStore } from '../../live/tagStore';
import { useT } from '../../messages';
import { actionValueFor } from '../../pages/control';
import { uniqueLabelOnSave } from '../../pages/labels';
import type { PageComponent } from '../../pages/model';
import { findTag, indexTags } from '../../pages/values';
import { useShellStore } from '../../frame/shellStore';

const UNITS = ['', '°C', '°F', '%', 'bar', 'kPa', 'MPa', 'psi', 'L/min', 'm³/h', 'kW', 'kWh', 'Hz', 'A', 'V', 'rpm', 'mm', 'm', 'ppm'];
const CONDITION_TYPES = [
  ['none', 'components.settings.none'],
  ['disable', 'components.settings.disable'],
  ['hide', 'components.settings.hide'],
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
  const combined = descriptorOf(c.type).click === 'switch' && c.useSplitTags !== true;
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
  const t = useT();
  const [draft, setDraft] = useState<PageComponent>(props.component);
  useEffect(() => setDraft(props.component), [props.component]);
  const c = draft;
  const style = (c.style ?? {}) as Record<string, unknown>;
  const setStyle = (k: string, v: unknown) => setDraft({ ...c, style: { ...style, [k]: v } });
  const roles = rolesFor(c);
  const fields = descriptorOf(c.type).settings;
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
        {t('components.settings.label')}
        <input name="label" value={c.label ?? ''} onChange={(e) => setDraft({ ...c, label: e.target.value })} />
      </label>
      <label className="inline">
        <input type="checkbox" checked={c.showLabel === true} onChange={(e) => setDraft({ ...c, showLabel: e.target.checked })} />
        {t('components.settings.showLabel')}
      </label>
      {('text' in c || fields.includes('text')) && (
        <label>
          {t('components.settings.text')}
          <input name="text" value={String(c.text ?? '')} onChange={(e) => setDraft({ ...c, text: e.target.value })} />
        </label>
      )}
      {[...roles, ...(roles.length > 0 && !roles.includes('disableCondition') ? ['disableCondition'] : [])].map((role) => (
        <label key={role}>
          {roleCaption(role)}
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
      {fields.includes('actionValue') && (
        <>
          <label>
            {t('components.settings.actionValue')}
            <select
              name="actionValueMode"
              value={mode}
              onChange={(e) =>
                setDraft({ ...c, tags: { ...(c.tags ?? {}), actionValueMode: e.target.value, actionValue: actionValueFor(e.target.value, String(c.tags?.actionValue ?? '')) } })
              }
            >
              <option value="toggle">{t('components.settings.toggle')}</option>
              <option value="0">0</option>
              <option value="1">1</option>
              <option value="custom">{t('components.settings.custom')}</option>
            </select>
          </label>
          {mode === 'custom' && (
            <input name="actionValue" value={String(c.tags?.actionValue ?? '')} onChange={(e) => setDraft({ ...c, tags: { ...(c.tags ?? {}), actionValue: e.target.value } })} />
          )}
        </>
      )}
      {fields.includes('switchOptions') && (
        <>
          <label className="inline">
            <input type="checkbox" checked={c.useSplitTags === true} onChange={(e) => setDraft({ ...c, useSplitTags: e.target.checked })} />
            {t('components.settings.splitTags')}
          </label>
          <label className="inline">
            <input type="checkbox" checked={c.invertAction === true} onChange={(e) => setDraft({ ...c, invertAction: e.target.checked })} />
            {t('components.settings.invert')}
          </label>
        </>
      )}
      {fields.includes('valueFormat') && (
        <>
          <label>
            {t('components.settings.unit')}
            <select name="unit" value={String(style.unit ?? '')} onChange={(e) => setStyle('unit', e.target.value)}>
              {UNITS.map((u) => (
                <option key={u} value={u}>
                  {u || t('components.settings.none')}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('components.settings.decimals')}
            <select name="decimals" value={String(style.decimals ?? '')} onChange={(e) => setStyle('decimals', e.target.value === '' ? '' : Number(e.target.value))}>
              <option value="">{t('components.settings.auto')}</option>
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
            {t('components.settings.condition')}
            <select name="conditionType" value={String(style.conditionType ?? 'none')} onChange={(e) => setStyle('conditionType', e.target.value)}>
              {CONDITION_TYPES.map(([v, key]) => (
                <option key={v} value={v}>
                  {t(key)}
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
            {t('components.settings.writeExpression')}
            <input name="writeExpression" value={String(style.writeExpression ?? '')} onChange={(e) => setStyle('writeExpression', e.target.value)} />
          </label>
        </>
      )}
      <div className="dialog-buttons">
        <button type="submit">{t('components.settings.save')}</button>
      </div>
    </form>
  );
}
