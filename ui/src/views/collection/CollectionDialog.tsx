// The data collection dialog: the project's history models, one edited at a
// time in a working copy. Saving checks the model and writes the list to the
// project and to the server's configs, where the collection engine reads it
// on its next pass; deleting removes only the model, never collected history.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { saveConfigs } from '../../api/configs';
import { invoke, isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import {
  INTERVALS,
  SAVE_METHODS,
  UNITS,
  defaultModel,
  historyFolder,
  missingFields,
  modelOf,
  moveLegacyPaths,
  newModel,
  putModel,
  renamed,
  storedModel,
  withTag,
  type CollectionModel,
  type Field,
  type SaveMethod,
} from './collectionLogic';
import './collection.css';
import '../../messages/collection';

const RULES: ReadonlyArray<{ method: SaveMethod; title: 'coll.rule.delete' | 'coll.rule.backup' | 'coll.rule.stop' }> = [
  { method: SAVE_METHODS[0], title: 'coll.rule.delete' },
  { method: SAVE_METHODS[1], title: 'coll.rule.backup' },
  { method: SAVE_METHODS[2], title: 'coll.rule.stop' },
];

export function CollectionDialog(props: { onClose: () => void; readOnly: boolean }) {
  const t = useT();
  const projectName = useProjectStore((s) => s.project?.name) || t('coll.project');
  const stored = useProjectStore((s) => s.historyModels);
  const [folder, setFolder] = useState<string>(() => historyFolder(null));
  const [ready, setReady] = useState(!isDesktop());
  const models = useMemo(() => stored.map((m) => modelOf(m, folder)), [stored, folder]);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [draft, setDraft] = useState<CollectionModel | null>(null);
  const [tried, setTried] = useState(false);
  const [customInterval, setCustomInterval] = useState(false);
  const [customUnit, setCustomUnit] = useState(false);
  const [asking, setAsking] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const edit = !props.readOnly;

  const writeModels = useCallback(async (list: CollectionModel[]) => {
    useProjectStore.getState().replaceData({ historyModels: list });
    // The engine reads the configs key; a browser window has no project folder to carry it there.
    await saveConfigs({ historyModels: list });
  }, []);

  // The history folder, then old log paths moved into it and the first model chosen.
  useEffect(() => {
    if (!isDesktop()) return;
    invoke<string | null>('get_app_data_path')
      .then((p) => typeof p === 'string' && p && setFolder(historyFolder(p)))
      .catch(() => undefined)
      .finally(() => setReady(true));
  }, []);
  useEffect(() => {
    if (!ready) return;
    const moved = moveLegacyPaths(models, folder);
    if (moved.changed && edit) void writeModels(moved.models).catch(() => undefined);
  }, [ready]);

  const pick = (m: CollectionModel) => {
    setChosenId(m.id);
    setDraft(m);
    setTried(false);
    setNote(null);
    setCustomInterval(m.method === 'INTERVAL' && !(INTERVALS as readonly string[]).includes(m.interval));
    setCustomUnit(m.unit !== '' && !(UNITS as readonly string[]).includes(m.unit));
  };
  useEffect(() => {
    if (!ready || draft) return;
    pick(models[0] ?? defaultModel(folder));
  }, [ready, models, folder]);

  // Choosing another model carries the current edits into the list, unchecked.
  const choose = (m: CollectionModel) => {
    if (draft && edit && models.some((x) => x.id === draft.id)) useProjectStore.getState().replaceData({ historyModels: putModel(models, draft) });
    pick(m);
  };

  const add = () => {
    const list = draft && models.some((x) => x.id === draft.id) ? putModel(models, draft) : models;
    const m = newModel(list, folder, Date.now());
    useProjectStore.getState().replaceData({ historyModels: [...list, m] });
    pick(m);
  };

  const importFolder = async () => {
    if (!isDesktop()) {
      showToast({ type: 'info', message: t('coll.desktopOnly') });
      return;
    }
    const path = await invoke<string | null>('select_folder', t('coll.folder.import'), folder).catch(() => null);
    if (!path) return;
    const last = path.split(/[\\/]/).filter(Boolean).pop() ?? '';
    const name = last || t('coll.imported');
    const m = { ...newModel(models, folder, Date.now()), name, savePath: path };
    useProjectStore.getState().replaceData({ historyModels: [...models, m] });
    pick(m);
    setNote(`${t('coll.importedMsg', name)} ${t('coll.importedNext')}`);
  };

  const browse = async () => {
    if (!draft || !isDesktop()) return;
    const path = await invoke<string | null>('select_folder', t('coll.folder.report'), folder).catch(() => null);
    if (path) setDraft({ ...draft, savePath: path });
  };

  const save = useCallback(async () => {
    if (!draft || !edit) return;
    const miss = missingFields(draft);
    setTried(true);
    if (miss.length > 0) {
      setNote(t('coll.missing'));
      return;
    }
    const m = storedModel(draft.id === 'default' ? { ...draft, id: `coll_${Date.now()}` } : draft);
    try {
      await writeModels(putModel(models, m));
      setChosenId(m.id);
      setDraft(m);
      setNote(t('coll.saved'));
      showToast({ type: 'success', message: t('coll.saved') });
    } catch (e) {
      setNote(e instanceof Error ? e.message : String(e));
    }
  }, [draft, edit, models, t, writeModels]);

  const remove = async () => {
    setAsking(false);
    if (!draft) return;
    const list = models.filter((m) => m.id !== draft.id);
    try {
      await writeModels(list);
      setDraft(null);
      setChosenId(null);
      if (list[0]) pick(list[0]);
    } catch (e) {
      setNote(e instanceof Error ? e.message : String(e));
    }
  };

  const chooseTag = () => {
    if (!draft) return;
    useShellStore.getState().openTagBrowser({
      current: draft.tags[0] ?? null,
      onChoose: (id, record) => {
        if (!id) return;
        const r = record && typeof record === 'object' ? (record as Record<string, unknown>) : {};
        const name = typeof r.name === 'string' && r.name ? r.name : id;
        setDraft((d) => (d ? withTag(d, id, name, folder) : d));
      },
    });
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [save]);

  // Marks follow the fields as they are fixed, once a save was refused.
  const missing = tried && draft ? missingFields(draft) : [];
  const bad = (f: Field) => (missing.includes(f) ? ' coll-missing' : '');
  const set = (patch: Partial<CollectionModel>) => draft && setDraft({ ...draft, ...patch });

  return (
    <DialogFrame title={t('coll.title', projectName)} onClose={props.onClose} width={1200} height={820}>
      <div className="coll" data-testid="collection-dialog">
        <aside className="coll-list">
          <div className="coll-list-head">
            <strong>{projectName}</strong>
            <span>{t('coll.list')}</span>
          </div>
          <ul>
            {(models.length === 0 && draft?.id === 'default' ? [draft] : models).map((m) => (
              <li key={m.id}>
                <button className={m.id === chosenId ? 'active' : ''} data-model={m.id} onClick={() => choose(m)}>
                  {m.id === draft?.id ? draft.name || m.name : m.name}
                </button>
              </li>
            ))}
          </ul>
          {edit && (
            <div className="coll-list-actions">
              <button onClick={add}>＋{t('coll.add')}</button>
              <button onClick={() => void importFolder()}>📂{t('coll.import')}</button>
            </div>
          )}
        </aside>
        <section className="coll-form">
          {!draft ? (
            edit && (
              <button className="primary" onClick={add}>
                {t('coll.addFirst')}
              </button>
            )
          ) : (
            <>
              {!edit && <p className="coll-note">{t('coll.readOnly')}</p>}
              <fieldset disabled={!edit}>
                <label className="coll-field">
                  <span>{t('coll.name')}</span>
                  <input className={bad('name')} aria-label={t('coll.name')} value={draft.name} onChange={(e) => setDraft(renamed(draft, e.target.value, folder))} />
                </label>
                <label className="coll-field">
                  <span>{t('coll.savePath')}</span>
                  <div className="coll-inline">
                    <input className={`coll-path${bad('savePath')}`} readOnly value={draft.savePath} aria-label={t('coll.savePath')} />
                    <button type="button" onClick={() => void browse()} disabled={!isDesktop()}>
                      {t('coll.browse')}
                    </button>
                  </div>
                </label>
                <div className="coll-field">
                  <span>{t('coll.method')}</span>
                  <div className={`coll-inline${bad('method')}`}>
                    {(['INTERVAL', 'EVENT'] as const).map((m) => (
                      <label key={m} className="coll-radio">
                        <input type="radio" name="coll-method" checked={draft.method === m} onChange={() => set({ method: m })} />
                        {t(`coll.method.${m}`)}
                      </label>
                    ))}
                  </div>
                </div>
                <div className="coll-field">
                  <span>{t('coll.interval')}</span>
                  {draft.method === 'EVENT' ? (
                    <span className="coll-note">{t('coll.eventNote')}</span>
                  ) : (
                    <div className="coll-inline">
                      <select
                        aria-label={t('coll.interval')}
                        className={bad('interval')}
                        value={customInterval ? 'custom' : draft.interval}
                        onChange={(e) => {
                          const custom = e.target.value === 'custom';
                          setCustomInterval(custom);
                          set({ interval: custom ? '' : e.target.value });
                        }}
                      >
                        {INTERVALS.map((i) => (
                          <option key={i} value={i}>
                            {i}
                          </option>
                        ))}
                        <option value="custom">{t('coll.custom')}</option>
                      </select>
                      {customInterval && (
                        <>
                          <input
                            aria-label={t('coll.seconds')}
                            className={`coll-num${bad('interval')}`}
                            inputMode="numeric"
                            placeholder={t('coll.secondsHint')}
                            value={draft.interval}
                            onChange={(e) => set({ interval: e.target.value })}
                          />
                          {t('coll.seconds')}
                        </>
                      )}
                    </div>
                  )}
                </div>
                <div className="coll-field">
                  <span>{t('coll.unit')}</span>
                  <div className="coll-inline">
                    <select
                      aria-label={t('coll.unit')}
                      className={bad('unit')}
                      value={customUnit ? 'custom' : draft.unit}
                      onChange={(e) => {
                        const custom = e.target.value === 'custom';
                        setCustomUnit(custom);
                        set({ unit: custom ? '' : e.target.value });
                      }}
                    >
                      <option value="">{t('coll.unit.none')}</option>
                      {UNITS.map((u) => (
                        <option key={u} value={u}>
                          {u}
                        </option>
                      ))}
                      <option value="custom">{t('coll.custom')}</option>
                    </select>
                    {customUnit && <input aria-label={t('coll.unitHint')} className={bad('unit')} placeholder={t('coll.unitHint')} value={draft.unit} onChange={(e) => set({ unit: e.target.value })} />}
                  </div>
                </div>
                <div className="coll-field">
                  <span>{t('coll.tags')}</span>
                  <div className={`coll-inline coll-tags${bad('tags')}`}>
                    {draft.tags.length === 0 ? <span className="coll-note">{t('coll.noTag')}</span> : <code data-testid="coll-tag">{draft.tags.join(', ')}</code>}
                    <button type="button" onClick={chooseTag}>
                      🏷{draft.tags.length > 0 ? t('coll.tagChange') : t('coll.tagAdd')}
                    </button>
                  </div>
                </div>
                <div className="coll-field coll-rules">
                  <span>{t('coll.retention')}</span>
                  <div>
                  <div className="coll-rule-list">
                    {RULES.map((r) => (
                      <label key={r.method} className={`coll-rule${draft.saveMethod === r.method ? ' active' : ''}`}>
                        <input type="radio" name="coll-rule" checked={draft.saveMethod === r.method} onChange={() => set({ saveMethod: r.method })} />
                        <strong>{t(r.title)}</strong>
                        <em>{r.method}</em>
                        <small>{t(`${r.title}.desc`)}</small>
                      </label>
                    ))}
                  </div>
                  <div className="coll-inline">
                    {t('coll.days')}
                    <input className={`coll-num${bad('retentionDays')}`} aria-label="retention-days" type="number" min={1} value={draft.retentionDays} onChange={(e) => set({ retentionDays: Number(e.target.value) })} />
                    {t('coll.daysUnit')}
                    <span className="coll-gap" />
                    {t('coll.limit')}
                    <input className={`coll-num${bad('retentionMB')}`} aria-label="retention-mb" type="number" min={100} value={draft.retentionMB} onChange={(e) => set({ retentionMB: Number(e.target.value) })} />
                    MB
                  </div>
                  </div>
                </div>
              </fieldset>
              {note && (
                <p className="coll-note" role="status" data-testid="coll-note">
                  {note}
                </p>
              )}
            </>
          )}
          <div className="coll-actions">
            {edit && draft && (
              <>
                <button className="primary" onClick={() => void save()}>
                  💾{t('coll.save')}
                </button>
                <button disabled={!models.some((m) => m.id === draft.id)} onClick={() => setAsking(true)}>
                  🗑{t('coll.delete')}
                </button>
              </>
            )}
            <button onClick={props.onClose}>✕{t('coll.close')}</button>
          </div>
        </section>
      </div>
      {asking && draft && (
        <div className="coll-ask" role="alertdialog">
          <p>{t('coll.confirmDelete', draft.name)}</p>
          <p className="coll-note">{t('coll.deleteNote')}</p>
          <div className="coll-inline">
            <button onClick={() => setAsking(false)}>{t('coll.cancel')}</button>
            <button className="primary" autoFocus onClick={() => void remove()}>
              {t('coll.ok')}
            </button>
          </div>
        </div>
      )}
    </DialogFrame>
  );
}

