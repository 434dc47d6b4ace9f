// "경보 설정": the project's alarm rules. The dialog edits a copy; apply,
// delete, CSV import and save-and-close write the whole list at once, add
// and the bulk sound setting change only the copy. Read only outside edit
// mode.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getAlarmRules, putAlarmRules } from '../../api/alarms';
import { getAllTags, type TagMap } from '../../api/tags';
import { invoke, isDesktop } from '../../bridge';
import { CSV_TYPE, downloadText } from '../../frame/download';
import { DialogFrame } from '../../frame/DialogFrame';
import type { AlarmRule } from '../../live/alarmLogic';
import { useAlarmStore } from '../../live/alarmStore';
import { showToast } from '../../live/toast';
import { useAuthStore } from '../../auth/authStore';
import { useT } from '../../messages';
import { actionsFor, sessionRole, type Role } from '../accounts/accountsLogic';
import { emptyHistory, record, redo, undo, type History } from '../../pages/undo';
import { writeFile } from '../../project/projectIO';
import { useProjectStore } from '../../project/projectStore';
import {
  CONDITIONS,
  SEVERITIES,
  SOUNDS,
  applyProblem,
  bulkChoices,
  bulkRules,
  csvFileName,
  customSoundProblem,
  importCsv,
  namesToIds,
  newRule,
  ruleOf,
  rulesToCsv,
  saveProblem,
  soundToAll,
  withTag,
  type Rule,
} from './alarmSettingsLogic';
import './alarms.css';
import { onFilePicked } from '../../frame/filePick';

/** Writes the project's rules: the desktop program into the project folder, else the server. */
async function persist(rules: readonly Rule[]): Promise<void> {
  const p = useProjectStore.getState().project;
  if (isDesktop() && p?.path) await writeFile(p, 'alarms.alrm', JSON.stringify(rules));
  else await putAlarmRules(rules);
  useAlarmStore.getState().setRules(rules as unknown as AlarmRule[]);
}

async function loadRules(): Promise<Rule[]> {
  const p = useProjectStore.getState().project;
  const list: unknown[] = isDesktop() && p?.path ? useAlarmStore.getState().rules : await getAlarmRules().catch(() => []);
  return list.filter((r): r is Record<string, unknown> => !!r && typeof r === 'object').map(ruleOf);
}

/** What Ctrl+Z and Ctrl+Y step through: the copy, the rule being edited and the one chosen. */
interface Snapshot {
  rules: Rule[];
  draft: Rule | null;
  selected: string | null;
}

function Field(props: { label: string; children: ReactNode }) {
  return (
    <label className="alarmset-field">
      <span>{props.label}</span>
      {props.children}
    </label>
  );
}

export function AlarmSettingsDialog(props: { onClose: () => void; readOnly: boolean }) {
  const t = useT();
  const [rules, setRules] = useState<Rule[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [draft, setDraft] = useState<Rule | null>(null);
  const [tags, setTags] = useState<TagMap>({});
  const [error, setError] = useState<string | null>(null);
  const [csvErrors, setCsvErrors] = useState<string[]>([]);
  const fileInput = useRef<HTMLInputElement>(null);
  const soundInput = useRef<HTMLInputElement>(null);
  const [bulk, setBulk] = useState<{ filter: string; chosen: Set<string> } | null>(null);
  const history = useRef<History<Snapshot>>(emptyHistory());
  const user = useAuthStore((s) => s.user);
  const [role, setRole] = useState<Role | null>(null);
  useEffect(() => void sessionRole().then(setRole), []);
  // Changing rules needs the administrator right; the server refuses it without.
  const ro = props.readOnly || role === null || !actionsFor(role, user).configure;

  useEffect(() => {
    void loadRules().then((r) => {
      setRules(r);
      if (r[0]) {
        setSelected(r[0].id);
        setDraft(r[0]);
      }
    });
    getAllTags()
      .then(setTags)
      .catch(() => undefined);
  }, []);

  const tagList = useMemo(() => Object.values(tags).flatMap((byId) => Object.entries(byId ?? {}).map(([id, rec]) => ({ id, name: typeof rec?.name === 'string' ? rec.name : '' }))), [tags]);

  // The copy with the edited rule in it: choosing another rule keeps the edits.
  const withDraft = useCallback((list: Rule[]) => (draft ? list.map((r) => (r.id === draft.id ? draft : r)) : list), [draft]);

  const select = (id: string) => {
    lastField.current = null;
    setRules((list) => withDraft(list));
    const next = withDraft(rules).find((r) => r.id === id) ?? null;
    setSelected(id);
    setDraft(next);
    setError(null);
  };

  const write = async (list: Rule[], done: string): Promise<boolean> => {
    try {
      await persist(list);
      setRules(list);
      showToast({ type: 'success', message: done });
      return true;
    } catch (e) {
      setError(t('alarmSet.saveFailed', e instanceof Error ? e.message : String(e)));
      return false;
    }
  };

  // Records the state before an edit; typing into one field is one step.
  const lastField = useRef<string | null>(null);
  const remember = (field?: string) => {
    const continuous = field !== undefined && field === lastField.current;
    lastField.current = field ?? null;
    history.current = record(history.current, { rules, draft, selected }, continuous, Date.now());
  };
  const restore = (step: typeof undo) => {
    const r = step(history.current, { rules, draft, selected });
    if (!r) return;
    history.current = r.history;
    lastField.current = null;
    setRules(r.value.rules);
    setDraft(r.value.draft);
    setSelected(r.value.selected);
    setError(null);
  };

  const add = () => {
    remember();
    const r = newRule(rules.length, Date.now());
    setRules((list) => [...withDraft(list), r]);
    setSelected(r.id);
    setDraft(r);
  };

  const choices = useMemo(() => bulkChoices(tags), [tags]);
  const bulkAdd = () => {
    if (!bulk) return;
    remember();
    const added = bulkRules(choices.filter((c) => bulk.chosen.has(c.id)), rules.length, Date.now());
    setRules((list) => [...withDraft(list), ...added]);
    if (added[0]) {
      setSelected(added[0].id);
      setDraft(added[0]);
    }
    setBulk(null);
  };

  const takeSound = async (file: File) => {
    let data: string;
    try {
      data = await new Promise<string>((ok, fail) => {
        const r = new FileReader();
        r.onload = () => ok(String(r.result));
        r.onerror = () => fail(r.error);
        r.readAsDataURL(file);
      });
    } catch {
      return setError(t('alarmSet.soundUnreadable'));
    }
    const seconds = await new Promise<number>((ok) => {
      const a = new Audio();
      a.onloadedmetadata = () => ok(a.duration);
      a.onerror = () => ok(NaN);
      a.src = data;
    });
    const problem = customSoundProblem(seconds);
    if (problem) return setError(problem);
    edit({ sound: `custom_${Date.now()}`, customSoundName: file.name, customSoundData: data });
  };

  const apply = async () => {
    if (!draft) return;
    const problem = applyProblem(draft, rules);
    if (problem) return setError(problem);
    const list = namesToIds(withDraft(rules), tags);
    setError(null);
    await write(list, t('alarmSet.saved', list.length, list.filter((r) => r.enabled).length));
  };

  const remove = async () => {
    if (!draft) return;
    if (!window.confirm(t('alarmSet.deleteAsk'))) return;
    const list = rules.filter((r) => r.id !== draft.id);
    if (await write(list, t('alarmSet.saved', list.length, list.filter((r) => r.enabled).length))) {
      setSelected(list[0]?.id ?? null);
      setDraft(list[0] ?? null);
    }
  };

  const saveClose = async () => {
    const list = withDraft(rules);
    const problem = saveProblem(draft, list);
    if (problem) return setError(problem);
    const ids = namesToIds(list, tags);
    if (await write(ids, t('alarmSet.saved', ids.length, ids.filter((r) => r.enabled).length))) props.onClose();
  };

  const soundAll = async () => {
    if (!draft) return;
    if (!window.confirm(t('alarmSet.soundAllAsk'))) return;
    remember();
    const list = soundToAll(withDraft(rules), draft);
    setRules(list);
    setDraft(list.find((r) => r.id === draft.id) ?? null);
    showToast({ type: 'success', message: t('alarmSet.soundAllDone') });
  };

  const exportCsv = async () => {
    const list = withDraft(rules);
    if (list.length === 0) return showToast({ type: 'warning', message: t('alarmSet.exportEmpty') });
    const name = csvFileName(Date.now());
    const text = rulesToCsv(list);
    if (!isDesktop()) return downloadText(name, text, CSV_TYPE);
    const r = await invoke<{ canceled?: boolean; filePath?: string }>('save_file', { title: t('alarmSet.export'), defaultPath: name, filters: [{ name: 'CSV File', extensions: ['csv'] }], content: text }).catch(() => null);
    const path = r && !r.canceled && typeof r.filePath === 'string' ? r.filePath : null;
    if (path) await invoke('open_external_folder', path.replace(/[\\/][^\\/]*$/, '')).catch(() => undefined);
  };

  const importFile = async (file: File) => {
    let text: string;
    try {
      text = await file.text();
    } catch {
      return showToast({ type: 'error', message: t('alarmSet.importError') });
    }
    const r = importCsv(text, withDraft(rules), tags, Date.now());
    if (!r.ok) {
      setCsvErrors(r.errors.map((e) => t('alarmSet.csv.row', e.line, e.reason)));
      setError(t('alarmSet.importRefused'));
      return;
    }
    setCsvErrors([]);
    setError(null);
    if (await write(r.rules, t('alarmSet.imported', r.replaced, r.added))) {
      const cur = r.rules.find((x) => x.id === selected) ?? r.rules[0] ?? null;
      setSelected(cur?.id ?? null);
      setDraft(cur);
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || ro) return;
      const key = e.key.toLowerCase();
      if (key === 's') {
        e.preventDefault();
        void saveClose();
      } else if (key === 'z' && !e.shiftKey) {
        e.preventDefault();
        restore(undo);
      } else if (key === 'y' || (key === 'z' && e.shiftKey)) {
        e.preventDefault();
        restore(redo);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const edit = (patch: Partial<Rule>) => {
    remember(Object.keys(patch).join(','));
    setError(null);
    setCsvErrors([]);
    setDraft((d) => (d ? { ...d, ...patch } : d));
  };
  const num = (v: string) => (v.trim() === '' ? 0 : Number(v));
  const title = `${t('menu.title.alarm_settings')}${ro ? ` ${t('alarmSet.readOnly')}` : ''}`;

  return (
    <DialogFrame title={title} onClose={props.onClose} width={1000} height={700}>
      <div className="alarmset" data-testid="alarm-settings">
        <div className="alarmset-list">
          <div className="alarmset-list-head">
            {t('alarmSet.list')} ({rules.length})
          </div>
          <ul role="listbox" aria-label={t('alarmSet.list')}>
            {withDraft(rules).map((r) => (
              <li key={r.id} role="option" aria-selected={r.id === selected} className={r.id === selected ? 'selected' : ''} onClick={() => select(r.id)} data-rule-id={r.id}>
                <span className="alarm-severity" style={{ background: r.severity === '경고' ? '#f97316' : '#ef4444' }}>
                  {r.severity}
                </span>
                <span className={r.enabled ? '' : 'off'}>{r.name || t('alarmSet.unnamed')}</span>
              </li>
            ))}
          </ul>
          {bulk && (
            <div className="alarmset-bulk" data-testid="alarm-bulk">
              <input type="search" placeholder={t('alarmSet.bulkFilter')} value={bulk.filter} onChange={(e) => setBulk({ ...bulk, filter: e.target.value })} />
              <ul>
                {choices
                  .filter((c) => `${c.id} ${c.name}`.toLowerCase().includes(bulk.filter.trim().toLowerCase()))
                  .map((c) => (
                    <li key={c.id}>
                      <label className="inline">
                        <input
                          type="checkbox"
                          value={c.id}
                          checked={bulk.chosen.has(c.id)}
                          onChange={(e) => {
                            const chosen = new Set(bulk.chosen);
                            if (e.target.checked) chosen.add(c.id);
                            else chosen.delete(c.id);
                            setBulk({ ...bulk, chosen });
                          }}
                        />
                        <span className="mono">{c.id}</span> {c.name} <small>{c.type}</small>
                      </label>
                    </li>
                  ))}
              </ul>
              <button disabled={bulk.chosen.size === 0} onClick={bulkAdd}>
                {t('alarmSet.bulkAdd', bulk.chosen.size)}
              </button>
            </div>
          )}
          {!ro && (
            <div className="alarmset-list-buttons">
              <button onClick={add}>{t('alarmSet.add')}</button>
              <button aria-pressed={!!bulk} onClick={() => setBulk(bulk ? null : { filter: '', chosen: new Set() })}>
                {t('alarmSet.bulk')}
              </button>
              <button disabled={!draft} onClick={() => void remove()}>
                {t('alarmSet.delete')}
              </button>
            </div>
          )}
          <div className="alarmset-list-buttons">
            <button onClick={() => void exportCsv()}>{t('alarmSet.export')}</button>
            {!ro && <button onClick={() => fileInput.current?.click()}>{t('alarmSet.import')}</button>}
            <input
              ref={fileInput}
              type="file"
              accept=".csv,text/csv"
              hidden
              data-testid="alarm-csv-input"
              onChange={onFilePicked(importFile)}
            />
          </div>
        </div>
        <div className="alarmset-editor">
          {!draft ? (
            <div className="alarm-note">{t('alarmSet.none')}</div>
          ) : (
            <fieldset disabled={ro} className="alarmset-form">
              <Field label={t('alarmSet.f.name')}>
                <input name="name" value={draft.name} onChange={(e) => edit({ name: e.target.value })} />
              </Field>
              <Field label={t('alarmSet.f.tag')}>
                <input
                  name="tagName"
                  list="alarmset-tags"
                  value={draft.tagName}
                  onChange={(e) => {
                    const v = e.target.value;
                    const tag = tagList.find((x) => x.id === v);
                    remember('tagName');
                    setError(null);
                    setDraft((d) => (d ? (tag ? withTag(d, tag.id, tag.name) : { ...d, tagName: v }) : d));
                  }}
                />
                <datalist id="alarmset-tags">
                  {tagList.map((x) => (
                    <option key={x.id} value={x.id}>
                      {x.name}
                    </option>
                  ))}
                </datalist>
              </Field>
              <div className="alarmset-row">
                <Field label={t('alarmSet.f.condition')}>
                  <select name="condition" value={draft.condition} onChange={(e) => edit({ condition: e.target.value })}>
                    {CONDITIONS.map((c) => (
                      <option key={c}>{c}</option>
                    ))}
                  </select>
                </Field>
                <Field label={t('alarmSet.f.threshold')}>
                  <input name="threshold" type="number" value={draft.threshold} onChange={(e) => edit({ threshold: num(e.target.value) })} />
                </Field>
                <Field label={t('alarmSet.f.severity')}>
                  <select name="severity" value={draft.severity} onChange={(e) => edit({ severity: e.target.value })}>
                    {SEVERITIES.map((s) => (
                      <option key={s}>{s}</option>
                    ))}
                  </select>
                </Field>
                <Field label={t('alarmSet.f.hold')}>
                  <input name="holdSeconds" type="number" min={0} value={draft.holdSeconds} onChange={(e) => edit({ holdSeconds: Math.max(0, Math.floor(num(e.target.value))) })} />
                </Field>
              </div>
              <Field label={t('alarmSet.f.message')}>
                <input name="message" value={draft.message} onChange={(e) => edit({ message: e.target.value })} />
              </Field>
              <label className="inline">
                <input name="enabled" type="checkbox" checked={draft.enabled} onChange={(e) => edit({ enabled: e.target.checked })} /> {t('alarmSet.f.enabled')}
              </label>
              <div className="alarmset-row">
                <Field label={t('alarmSet.f.sound')}>
                  <select
                    name="sound"
                    value={draft.sound}
                    onChange={(e) => {
                      if (e.target.value === '__file__') soundInput.current?.click();
                      else edit({ sound: e.target.value, customSoundName: '', customSoundData: '' });
                    }}
                  >
                    {SOUNDS.map((s) => (
                      <option key={s}>{s}</option>
                    ))}
                    {draft.sound.startsWith('custom_') && <option value={draft.sound}>{draft.customSoundName || draft.sound}</option>}
                    <option value="__file__">{t('alarmSet.soundFile')}</option>
                  </select>
                  <input
                    ref={soundInput}
                    type="file"
                    accept="audio/*"
                    hidden
                    data-testid="alarm-sound-input"
                    onChange={onFilePicked(takeSound)}
                  />
                </Field>
                <Field label={t('alarmSet.f.soundDuration')}>
                  <input name="soundDuration" type="number" min={0} max={600} value={draft.soundDuration} onChange={(e) => edit({ soundDuration: num(e.target.value) })} />
                </Field>
                <Field label={t('alarmSet.f.soundRepeat')}>
                  <input name="soundRepeatInterval" type="number" min={0} value={draft.soundRepeatInterval} onChange={(e) => edit({ soundRepeatInterval: num(e.target.value) })} />
                </Field>
                {!ro && (
                  <button className="alarmset-soundall" onClick={() => void soundAll()}>
                    {t('alarmSet.soundAll')}
                  </button>
                )}
              </div>
            </fieldset>
          )}
          {error && (
            <div className="alarmset-error" role="alert">
              {error}
            </div>
          )}
          {csvErrors.length > 0 && (
            <ul className="alarmset-csv-errors" data-testid="csv-errors">
              {csvErrors.map((e) => (
                <li key={e}>{e}</li>
              ))}
            </ul>
          )}
        </div>
      </div>
      <div className="dialog-buttons">
        {!ro && (
          <button disabled={!draft} onClick={() => void apply()}>
            {t('alarmSet.apply')}
          </button>
        )}
        {!ro && <button onClick={() => void saveClose()}>{t('alarmSet.saveClose')}</button>}
        <button onClick={props.onClose}>{ro ? t('cmd.close') : t('alarmSet.cancel')}</button>
      </div>
    </DialogFrame>
  );
}
