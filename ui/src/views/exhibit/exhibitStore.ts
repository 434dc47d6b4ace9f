// State of the exhibit view: the device list being edited, whether it has
// unsaved changes, the run in progress with its log, and the last status of
// every device.
import { create } from 'zustand';
import { loadExhibitConfig, runExhibitCall, saveExhibitConfig } from '../../api/exhibit';
import { t } from '../../messages';
import {
  defaultDocument,
  moveDevice,
  newDevice,
  parseDocument,
  removeDevice,
  serializeDocument,
  updateDevice,
  type DeviceEntry,
  type DeviceKind,
  type ExhibitDocument,
} from './document';
import {
  STATUS_AFTER_DEVICE_MS,
  STATUS_AFTER_RUN_MS,
  checkDevice,
  deviceStep,
  errorText,
  executeRun,
  firstSceneError,
  planRun,
  runSummary,
  sweepStatuses,
  type DeviceStatus,
  type RunAction,
  type RunEvent,
  type RunStep,
} from './plan';

export interface LogLine {
  id: number;
  level: 'info' | 'ok' | 'error';
  text: string;
}

export interface Message {
  level: 'info' | 'ok' | 'error';
  text: string;
}

interface ExhibitStore {
  doc: ExhibitDocument;
  loaded: boolean;
  dirty: boolean;
  running: RunAction | null;
  /** Entries whose own open or close is under way. */
  busy: Record<string, boolean>;
  checking: Record<string, boolean>;
  statuses: Record<string, DeviceStatus>;
  autoCheck: boolean;
  message: Message | null;
  log: LogLine[];
  nextLogId: number;

  load: () => Promise<void>;
  save: () => Promise<boolean>;
  setTop: (patch: Partial<ExhibitDocument>) => void;
  addDevice: (kind: DeviceKind) => void;
  editDevice: (id: string, patch: Partial<DeviceEntry>) => void;
  deleteDevice: (id: string) => void;
  move: (id: string, delta: -1 | 1) => void;
  setAutoCheck: (on: boolean) => void;
  setMessage: (m: Message | null) => void;
  /** The steps of a run, or null (with the message said) when it cannot start. */
  prepareRun: (action: RunAction) => RunStep[] | null;
  run: (action: RunAction, steps: RunStep[]) => Promise<void>;
  switchOne: (id: string, action: RunAction) => Promise<void>;
  checkAll: () => Promise<void>;
  checkOne: (id: string) => Promise<void>;
}

const LOG_KEEP = 200;

export const useExhibitStore = create<ExhibitStore>((set, get) => {
  const edit = (devices: DeviceEntry[]) => set({ doc: { ...get().doc, devices }, dirty: true });
  const addLog = (level: LogLine['level'], text: string) => {
    const id = get().nextLogId;
    set({ log: [...get().log, { id, level, text }].slice(-LOG_KEEP), nextLogId: id + 1 });
  };
  const setStatus = (id: string, s: DeviceStatus) => set({ statuses: { ...get().statuses, [id]: s } });
  const lampWarn = () => Number(get().doc.lampWarnHours) || 0;
  const find = (id: string) => get().doc.devices.find((d) => d.id === id);

  const logEvent = (action: RunAction, e: RunEvent) => {
    const name = e.entry.name;
    if (e.kind === 'start') addLog('info', t(`exhibit.${action}.command`, name));
    else if (e.kind === 'done') addLog('ok', typeof e.answer === 'string' && e.answer !== '' ? t('exhibit.log.doneAnswer', name, e.answer) : t('exhibit.log.done', name));
    else if (e.kind === 'skipped') addLog('info', `${name}: ${e.note}`);
    else if (e.kind === 'failed') addLog('error', `${name}: ${e.error}`);
    else addLog('info', t('exhibit.log.wait', e.ms / 1000));
  };

  return {
    doc: defaultDocument(),
    loaded: false,
    dirty: false,
    running: null,
    busy: {},
    checking: {},
    statuses: {},
    autoCheck: true,
    message: null,
    log: [],
    nextLogId: 1,

    load: async () => {
      let text: string | null;
      try {
        text = await loadExhibitConfig();
      } catch (e) {
        set({ loaded: true, message: { level: 'error', text: t('exhibit.loadFailed', errorText(e)) } });
        return;
      }
      const r = parseDocument(typeof text === 'string' ? text : null);
      if (r.ok) set({ doc: r.doc, dirty: false, loaded: true, statuses: {} });
      else set({ loaded: true, message: { level: 'error', text: r.error } });
    },

    save: async () => {
      const { doc } = get();
      const sceneError = firstSceneError(doc.devices);
      if (sceneError) {
        set({ message: { level: 'error', text: sceneError } });
        return false;
      }
      const sent = doc;
      try {
        const path = await saveExhibitConfig(serializeDocument(sent));
        // An edit made while the save was under way stays marked as unsaved.
        set({ dirty: get().doc !== sent, message: { level: 'ok', text: t('exhibit.saved', path) } });
        return true;
      } catch (e) {
        set({ message: { level: 'error', text: t('exhibit.saveFailed', errorText(e)) } });
        return false;
      }
    },

    setTop: (patch) => set({ doc: { ...get().doc, ...patch }, dirty: true }),
    addDevice: (kind) => edit([...get().doc.devices, newDevice(kind, get().doc.devices)]),
    editDevice: (id, patch) => edit(updateDevice(get().doc.devices, id, patch)),
    deleteDevice: (id) => edit(removeDevice(get().doc.devices, id)),
    move: (id, delta) => edit(moveDevice(get().doc.devices, id, delta)),
    setAutoCheck: (autoCheck) => set({ autoCheck }),
    setMessage: (message) => set({ message }),

    prepareRun: (action) => {
      const s = get();
      if (s.running || s.dirty) return null;
      const steps = planRun(s.doc.devices, action);
      if (steps.length === 0) {
        set({ message: { level: 'info', text: t('exhibit.noDevices') } });
        return null;
      }
      return steps;
    },

    run: async (action, steps) => {
      if (get().running || get().dirty) return;
      set({ running: action, message: { level: 'info', text: t(`exhibit.${action}.progress`) } });
      addLog('info', t(`exhibit.${action}.start`, steps.length));
      let failures = 0;
      try {
        failures = await executeRun(steps, {
          call: runExhibitCall,
          sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
          report: (e) => logEvent(action, e),
        });
      } finally {
        set({ running: null });
      }
      const summary = runSummary(action, failures);
      addLog(failures === 0 ? 'ok' : 'error', summary);
      set({ message: { level: failures === 0 ? 'ok' : 'error', text: summary } });
      setTimeout(() => void get().checkAll(), STATUS_AFTER_RUN_MS);
    },

    switchOne: async (id, action) => {
      const entry = find(id);
      if (!entry || get().running || get().busy[id]) return;
      set({ busy: { ...get().busy, [id]: true } });
      try {
        await executeRun([{ entry, step: deviceStep(entry, action), waitMs: 0 }], { call: runExhibitCall, sleep: async () => undefined, report: (e) => logEvent(action, e) });
      } finally {
        const busy = { ...get().busy };
        delete busy[id];
        set({ busy });
      }
      setTimeout(() => void get().checkOne(id), STATUS_AFTER_DEVICE_MS);
    },

    checkAll: async () => {
      const { doc } = get();
      await sweepStatuses(doc.devices, lampWarn(), runExhibitCall, setStatus);
    },

    checkOne: async (id) => {
      const entry = find(id);
      if (!entry || get().checking[id]) return;
      set({ checking: { ...get().checking, [id]: true } });
      try {
        setStatus(id, await checkDevice(entry, lampWarn(), runExhibitCall));
      } finally {
        const checking = { ...get().checking };
        delete checking[id];
        set({ checking });
      }
    },
  };
});
