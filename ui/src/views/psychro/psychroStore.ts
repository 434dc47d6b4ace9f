// The analyser's state: the unit map (local copy and server configs), the
// shown unit, the simulation values and the tag ids for the choosers.
import { create } from 'zustand';
import { getConfigs, saveConfigs } from '../../api/configs';
import { getAllTags } from '../../api/tags';
import type { MessageKey } from '../../messages';
import { useTagStore } from '../../live/tagStore';
import { DEFAULT_UNITS, PRESETS, type Inputs, type PresetId, type UnitMap } from './psychroLogic';
import '../../messages/psychro';

export const LOCAL_KEY = 'ombrel_psychrometric_chart_config';
export const DEFAULT_UNIT = 'AHU_10F';

function readLocal(): UnitMap | null {
  try {
    const v = JSON.parse(localStorage.getItem(LOCAL_KEY) ?? 'null') as unknown;
    return v && typeof v === 'object' && Object.keys(v).length ? (v as UnitMap) : null;
  } catch {
    return null;
  }
}

/** The unit named by the address parameter ahu_id, else the default, else the first. */
export function unitFromHash(hash: string, units: UnitMap): string {
  const q = hash.indexOf('?');
  const asked = new URLSearchParams(q >= 0 ? hash.slice(q + 1) : '').get('ahu_id');
  if (asked && units[asked]) return asked;
  return units[DEFAULT_UNIT] ? DEFAULT_UNIT : Object.keys(units)[0] ?? DEFAULT_UNIT;
}

function writeHashUnit(id: string) {
  const h = location.hash;
  const q = h.indexOf('?');
  const params = new URLSearchParams(q >= 0 ? h.slice(q + 1) : '');
  params.set('ahu_id', id);
  location.hash = `${q >= 0 ? h.slice(0, q) : h}?${params}`;
}

interface PsychroState {
  units: UnitMap;
  unitId: string;
  simulation: boolean;
  preset: PresetId;
  sim: Inputs;
  tagIds: string[];
  load: () => Promise<void>;
  choose: (id: string) => void;
  setSimulation: (on: boolean) => void;
  setPreset: (p: PresetId) => void;
  tune: (k: keyof Inputs, v: number) => void;
  /** Stores the map; answers the reason when it refuses. */
  saveUnits: (units: UnitMap) => Promise<MessageKey | null>;
}

export const usePsychroStore = create<PsychroState>((set, get) => ({
  units: DEFAULT_UNITS,
  unitId: DEFAULT_UNIT,
  simulation: false,
  preset: 'summer',
  sim: PRESETS.summer.v,
  tagIds: [],
  load: async () => {
    const local = readLocal();
    if (local) set({ units: local, unitId: unitFromHash(location.hash, local) });
    else set({ unitId: unitFromHash(location.hash, get().units) });
    try {
      const cfg = (await getConfigs()).psychrometricConfig;
      if (cfg && typeof cfg === 'object' && Object.keys(cfg).length) {
        localStorage.setItem(LOCAL_KEY, JSON.stringify(cfg));
        set({ units: cfg as UnitMap, unitId: unitFromHash(location.hash, cfg as UnitMap) });
      }
    } catch {
      // The local copy (or the built-in map) stays.
    }
    try {
      const all = await getAllTags();
      set({ tagIds: Object.values(all).flatMap((g) => Object.keys(g)).sort() });
    } catch {
      set({ tagIds: Object.keys(useTagStore.getState().values).sort() });
    }
  },
  choose: (id) => {
    set({ unitId: id });
    writeHashUnit(id);
  },
  setSimulation: (on) => set({ simulation: on }),
  setPreset: (p) => set({ preset: p, sim: PRESETS[p].v }),
  tune: (k, v) => set({ sim: { ...get().sim, [k]: v } }),
  saveUnits: async (units) => {
    if (!Object.keys(units).length) return 'psychro.settings.needOne';
    localStorage.setItem(LOCAL_KEY, JSON.stringify(units));
    const shown = units[get().unitId] ? get().unitId : Object.keys(units)[0];
    set({ units, unitId: shown });
    await saveConfigs({ psychrometricConfig: units }).catch(() => undefined);
    return null;
  },
}));
