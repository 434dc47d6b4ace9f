// The settings of the selected component: its label and, on the tabs its
// type has, the tag bindings by role (with a one-binding tag clipboard), the
// fields its descriptor names and the disable/hide rule. Enter or "저장"
// applies them as one undoable change; a refused save keeps the draft and
// marks the fields at fault; Escape closes the dialog.
import { useEffect, useState, type ReactNode } from 'react';
import { roleCaption, rolesFor, tagTypesForRole } from '../../components/catalog';
import { descriptorOf } from '../../components/registry';
import { useTagStore } from '../../live/tagStore';
import { showToast } from '../../live/toast';
import { useT, type MessageKey } from '../../messages';
import { actionValueFor } from '../../pages/control';
import { uniqueLabelOnSave } from '../../pages/labels';
import { componentsOf, type PageComponent } from '../../pages/model';
import { findTag, indexTags } from '../../pages/values';
import { useShellStore } from '../../frame/shellStore';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from './editorStore';
import {
  copyBinding,
  getPath,
  normalise,
  optionsOf,
  optionValue,
  parseTagClip,
  renameByTitle,
  roleTab,
  setPath,
  specsFor,
  tabOf,
  tabsFor,
  TAG_CLIPBOARD_KEY,
  validate,
  type FieldErrors,
  type FieldSpec,
  type SettingsTab,
  type TagClip,
} from './settingsModel';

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

function readTagClip(): TagClip | null {
  return typeof sessionStorage === 'undefined' ? null : parseTagClip(sessionStorage.getItem(TAG_CLIPBOARD_KEY));
}

/** A file chosen for an image field as a data URL (SVG as URL-encoded text, so that it can be cleaned before drawing). */
function readImageFile(file: File): Promise<string> {
  if (file.type === 'image/svg+xml' || file.name.toLowerCase().endsWith('.svg')) return file.text().then((s) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(s)}`);
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

function FieldInput(props: { spec: FieldSpec; c: PageComponent; set: (v: unknown) => void }) {
  const t = useT();
  const { spec: s, c, set } = props;
  const v = getPath(c, s.path);
  const shown = v === undefined || v === null ? (s.def ?? '') : v;
  const name = s.path;
  switch (s.kind) {
    case 'bool':
      return <input type="checkbox" name={name} checked={shown === true} onChange={(e) => set(e.target.checked)} />;
    case 'select':
      return (
        <select name={name} value={String(shown)} onChange={(e) => set(optionValue(s, c, e.target.value))}>
          {optionsOf(s, c).map((o) => (
            <option key={String(o)} value={String(o)}>
              {o === '' ? t('components.settings.auto') : String(o)}
            </option>
          ))}
        </select>
      );
    case 'colour': {
      const hex = typeof shown === 'string' && /^#[0-9a-f]{6}$/i.test(shown) ? shown : '#000000';
      return (
        <span className="tag-field">
          <input name={name} value={String(shown)} onChange={(e) => set(e.target.value)} />
          <input type="color" aria-label={name} value={hex} onChange={(e) => set(e.target.value)} />
        </span>
      );
    }
    case 'page': {
      const pages = useProjectStore.getState().pages.filter((p) => !p.isFolder);
      return (
        <select name={name} value={String(shown)} onChange={(e) => set(e.target.value)}>
          <option value="">{t('components.settings.none')}</option>
          {pages.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      );
    }
    case 'image':
    case 'images': {
      const many = s.kind === 'images';
      const count = many ? (Array.isArray(v) ? v.length : 0) : v ? 1 : 0;
      return (
        <span className="tag-field">
          <input
            type="file"
            name={name}
            accept={many ? 'image/svg+xml,image/png,image/jpeg,image/webp' : 'image/svg+xml,image/png,image/jpeg,image/webp,image/gif'}
            multiple={many}
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              void Promise.all(files.map(readImageFile)).then((urls) => set(many ? urls : urls[0]));
            }}
          />
          {many && <small>{t('components.eq5.imageCount', count)}</small>}
          {count > 0 && (
            <button type="button" onClick={() => set(many ? [] : undefined)}>
              {t('components.eq5.clearImage')}
            </button>
          )}
        </span>
      );
    }
    default:
      return <input name={name} inputMode={s.kind === 'number' ? 'decimal' : undefined} value={String(shown)} onChange={(e) => set(e.target.value)} />;
  }
}

function Field(props: { name: string; caption: string; error?: MessageKey; inline?: boolean; children: ReactNode }) {
  const t = useT();
  return (
    <label className={props.inline ? 'inline' : undefined} data-field={props.name} aria-invalid={props.error ? true : undefined}>
      {props.inline ? (
        <>
          {props.children}
          {props.caption}
        </>
      ) : (
        <>
          {props.caption}
          {props.children}
        </>
      )}
      {props.error && (
        <span className="field-error" role="alert" style={{ color: '#ef4444', fontSize: 12 }}>
          {t(props.error)}
        </span>
      )}
    </label>
  );
}

export function ComponentSettings(props: { component: PageComponent; all: readonly PageComponent[]; onSave: (c: PageComponent) => void }) {
  const t = useT();
  const [draft, setDraft] = useState<PageComponent>(props.component);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [clip, setClip] = useState<TagClip | null>(readTagClip);
  useEffect(() => setDraft(props.component), [props.component]);
  const c = draft;
  const style = (c.style ?? {}) as Record<string, unknown>;
  const setStyle = (k: string, v: unknown) => setDraft({ ...c, style: { ...style, [k]: v } });
  const roles = rolesFor(c);
  const fields = descriptorOf(c.type).settings;
  const tabs = tabsFor(c.type, fields);
  const [tab, setTab] = useState<SettingsTab>(tabs[0]);
  const current = tabs.includes(tab) ? tab : tabs[0];
  const specs = specsFor(c, fields);
  const mode = String(c.tags?.actionValueMode ?? 'toggle');
  const on = (home: SettingsTab) => tabOf(home, tabs) === current;

  const save = () => {
    const found = validate(c, specs);
    setErrors(found);
    const first = specs.find((s) => found[s.path]);
    if (first) {
      setTab(tabOf(first.tab, tabs));
      showToast({ type: 'error', message: t('components.eq5.error.save'), duration: 3000 });
      return;
    }
    const saved = normalise({ ...c, label: uniqueLabelOnSave(c, props.all) }, specs);
    const project = useProjectStore.getState();
    const page = project.pages.find((p) => componentsOf(p).some((x) => x.id === saved.id));
    const renamed = page ? renameByTitle(project.pages, page.id, props.component, saved) : null;
    if (renamed && page) {
      // The title and the page name change together: one undo step.
      useEditorStore.getState().changePages(renamed.map((p) => (p.id === page.id ? { ...p, components: componentsOf(p).map((x) => (x.id === saved.id ? saved : x)) } : p)));
    } else props.onSave(saved);
  };
  const close = () => {
    setDraft(props.component);
    setErrors({});
    useEditorStore.getState().select(new Set());
  };
  const copyTag = (role: string) => {
    const got = copyBinding(c, role, tagName);
    if (!got) return;
    sessionStorage.setItem(TAG_CLIPBOARD_KEY, JSON.stringify(got));
    setClip(got);
    showToast({ type: 'info', message: t('components.eq5.tagCopied', got.name), duration: 2000 });
  };

  const roleRows = [...roles, ...(roles.length > 0 && !roles.includes('disableCondition') ? ['disableCondition'] : [])].map((role) => (
    <label key={role} data-field={`tags.${role}`}>
      {roleCaption(role)}
      <span className="tag-field">
        <input name={`tag-${role}`} value={String(c.tags?.[role] ?? '')} onChange={(e) => setDraft(bindRole(c, role, e.target.value || null))} />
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
        <button type="button" data-copy-tag={role} title={t('components.eq5.copyTag')} aria-label={t('components.eq5.copyTag')} disabled={!c.tags?.[role]} onClick={() => copyTag(role)}>
          {t('components.eq5.copy')}
        </button>
        <button type="button" data-paste-tag={role} title={t('components.eq5.pasteTag')} aria-label={t('components.eq5.pasteTag')} disabled={!clip} onClick={() => clip && setDraft(bindRole(c, role, clip.tagId))}>
          {t('components.eq5.paste')}
        </button>
      </span>
    </label>
  ));

  return (
    <form
      className="component-settings"
      data-testid="component-settings"
      data-type={c.type}
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          close();
        }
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
      {tabs.length > 1 && (
        <div className="settings-tabs palette-groups" role="tablist">
          {tabs.map((x) => (
            <button key={x} type="button" role="tab" data-tab={x} aria-selected={x === current} onClick={() => setTab(x)}>
              {t(`components.eq5.tab.${x}`)}
            </button>
          ))}
        </div>
      )}
      {roleTab(tabs) === current && roleRows}
      {on('behaviour') && ('text' in c || fields.includes('text')) && (
        <label>
          {t('components.settings.text')}
          <input name="text" value={String(c.text ?? '')} onChange={(e) => setDraft({ ...c, text: e.target.value })} />
        </label>
      )}
      {on('behaviour') && fields.includes('actionValue') && (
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
      {specs
        .filter((s) => on(s.tab))
        .map((s) => (
          <Field key={s.path} name={s.path} caption={t(`components.eq5.field.${s.path}` as MessageKey)} error={errors[s.path]} inline={s.kind === 'bool'}>
            <FieldInput spec={s} c={c} set={(v) => setDraft((d) => setPath(d, s.path, v))} />
          </Field>
        ))}
      {on('behaviour') && roles.length > 0 && (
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
        <button type="button" onClick={close}>
          {t('components.eq5.close')}
        </button>
        <button type="submit">{t('components.settings.save')}</button>
      </div>
    </form>
  );
}
