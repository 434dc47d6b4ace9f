// The pages' alarm store: the active list from the alarm stream, the alarm
// history of this window, acknowledgements shared with the other windows,
// notifications and sounds.
import { create } from 'zustand';
import { postAlarmAck, postAlarmAckAll } from '../api/alarms';
import { invokeQuiet } from '../bridge';
import {
  addHistory,
  announced,
  clearedEntry,
  clearedToast,
  commFailAlarm,
  nothingNew,
  playRequestOf,
  raisedEntry,
  raisedToast,
  reconcile,
  raiseToastKey,
  repeatingSound,
  withRuleSounds,
  type ActiveAlarm,
  type AlarmHistoryEntry,
  type AlarmRule,
} from './alarmLogic';
import { playSound, stopAllSounds } from './sounds';
import { dismissToast, showToast } from './toast';

interface AlarmStore {
  active: ActiveAlarm[];
  history: AlarmHistoryEntry[];
  rules: AlarmRule[];
  ackedTags: Set<string>;
  /** Notifications and sounds are on (off on the sign-in screen and in the alarm window). */
  notify: boolean;
  repeatTimer: ReturnType<typeof setInterval> | null;
  repeatKey: string;
  /** The last list the server sent, and the device-link failure shown with it. */
  serverList: ActiveAlarm[];
  commFail: ActiveAlarm | null;
  setCommStatus: (s: { connected?: boolean; fail_count?: number; error?: string; protocol?: string } | null) => void;
  setRules: (rules: AlarmRule[]) => void;
  setAckedTags: (tags: Set<string>) => void;
  setNotify: (on: boolean) => void;
  receive: (list: ActiveAlarm[]) => void;
  acknowledge: (id: string, fromOtherWindow?: boolean) => void;
  acknowledgeAll: (fromOtherWindow?: boolean) => void;
  /** Empties this window's history list (the stored records stay). */
  clearHistory: () => void;
}

function publish(active: ActiveAlarm[]): void {
  if (typeof window === 'undefined') return;
  (window as unknown as { __SCADA_ACTIVE_ALARMS__: ActiveAlarm[] }).__SCADA_ACTIVE_ALARMS__ = active;
  window.dispatchEvent(new CustomEvent('scada-alarms-updated', { detail: active }));
}

export const useAlarmStore = create<AlarmStore>((set, get) => {
  const updateRepeat = () => {
    const s = get();
    const r = s.notify ? repeatingSound(s.active) : null;
    const key = r ? `${r.alarm.id}:${r.periodMs}` : '';
    if (key === s.repeatKey) return;
    if (s.repeatTimer) clearInterval(s.repeatTimer);
    let timer: ReturnType<typeof setInterval> | null = null;
    if (r) {
      timer = setInterval(() => {
        const again = repeatingSound(get().active);
        const req = again && playRequestOf(again.alarm);
        if (req && get().notify) playSound(req);
      }, r.periodMs);
    }
    set({ repeatTimer: timer, repeatKey: key });
  };

  return {
    active: [],
    history: [],
    rules: [],
    ackedTags: new Set(),
    notify: false,
    repeatTimer: null,
    repeatKey: '',
    serverList: [],
    commFail: null,
    setCommStatus: (status) => {
      const down = !!status && status.connected === false && (status.fail_count ?? 0) > 2;
      const next = down ? commFailAlarm(status!) : null;
      const prev = get().commFail;
      if (JSON.stringify(prev) === JSON.stringify(next)) return;
      set({ commFail: next });
      get().receive(get().serverList);
    },
    setRules: (rules) => set({ rules }),
    setAckedTags: (ackedTags) => set({ ackedTags }),
    setNotify: (on) => {
      set({ notify: on });
      if (!on) stopAllSounds();
      updateRepeat();
    },
    receive: (incoming) => {
      set({ serverList: incoming });
      const s = get();
      const list = withRuleSounds(s.commFail ? [...incoming, s.commFail] : incoming, s.rules);
      if (nothingNew(s.active, list)) return;
      const r = reconcile(s.active, list, s.ackedTags);
      const now = Date.now();
      const entries = [...r.added.map((a) => raisedEntry(a, now)), ...r.removed.map((a) => clearedEntry(a, now))];
      const ackedElsewhere = new Set(r.acked);
      const history = addHistory(s.history, entries).map((h) => (ackedElsewhere.has(h.originalAlarmId) && !h.acknowledged ? { ...h, acknowledged: true } : h));
      set({ active: r.active, history });
      publish(r.active);
      if (r.acked.length > 0) {
        stopAllSounds();
        for (const id of r.acked) dismissToast(raiseToastKey(id));
      }
      for (const gone of r.removed) if (gone.tag) invokeQuiet('update_alarm_clear_time', { tagId: gone.tag });
      if (s.notify) {
        if (r.removed.length > 0) {
          stopAllSounds();
          for (const gone of r.removed) showToast(clearedToast(gone));
        }
        const first = announced(r.added);
        if (first) {
          showToast(raisedToast(first));
          const req = playRequestOf(first);
          if (req) playSound(req);
        }
      }
      updateRepeat();
    },
    acknowledge: (id, fromOtherWindow = false) => {
      const s = get();
      set({
        active: s.active.map((a) => (a.id === id ? { ...a, ack: true } : a)),
        history: s.history.map((h) => (h.originalAlarmId === id ? { ...h, acknowledged: true } : h)),
      });
      stopAllSounds();
      dismissToast(raiseToastKey(id));
      if (!fromOtherWindow) {
        localStorage.setItem('scada_ack_alarm', JSON.stringify({ id, ts: Date.now() }));
        // The server keeps the mark and sends it to every client; a whole
        // number is a stored row of the desktop's database.
        if (/^\d+$/.test(id)) invokeQuiet('ack_alarm', { id: Number(id) });
        else postAlarmAck(id).catch(() => undefined);
      }
      publish(get().active);
      updateRepeat();
    },
    clearHistory: () => set({ history: [] }),
    acknowledgeAll: (fromOtherWindow = false) => {
      const s = get();
      set({ active: s.active.map((a) => ({ ...a, ack: true })), history: s.history.map((h) => ({ ...h, acknowledged: true })) });
      stopAllSounds();
      if (!fromOtherWindow) {
        localStorage.setItem('scada_ack_all_alarms', String(Date.now()));
        for (const a of s.active) dismissToast(raiseToastKey(a.id));
        postAlarmAckAll().catch(() => undefined);
      }
      publish(get().active);
      updateRepeat();
    },
  };
});

/** Applies acknowledgements made in other windows. */
export function followOtherWindowsAcks(): () => void {
  const onStorage = (e: StorageEvent) => {
    if (e.key === 'scada_ack_alarm' && e.newValue) {
      try {
        const v = JSON.parse(e.newValue) as { id?: unknown };
        if (v.id !== undefined) useAlarmStore.getState().acknowledge(String(v.id), true);
      } catch {
        /* another program's text: ignore */
      }
    } else if (e.key === 'scada_ack_all_alarms' && e.newValue) {
      useAlarmStore.getState().acknowledgeAll(true);
    }
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}
