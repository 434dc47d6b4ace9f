// State of the control path in this window: recent writes per tag (rate
// limit), values held against polls after a write, switches' expected
// values, the open approval or value-entry request, and the audit entries.
import { create } from 'zustand';
import type { RateLog } from '../pages/control';

export interface AuditEntry {
  time: number;
  action: string;
  tagId: string;
  value: unknown;
  status: 'normal' | 'blocked' | 'warning' | 'error';
  message: string;
}

export interface ApprovalRequest {
  group: string;
  tagId: string;
  value: unknown;
  resolve: (approved: boolean) => void;
}

export interface ValueEntryRequest {
  title: string;
  min: number | null;
  max: number | null;
  resolve: (value: number | null) => void;
}

interface ControlStore {
  rate: RateLog;
  /** tag id → value shown until `until`. */
  locks: Record<string, { value: unknown; until: number }>;
  /** component id → expected value until `until`. */
  optimistic: Record<string, { value: number; until: number }>;
  approval: ApprovalRequest | null;
  valueEntry: ValueEntryRequest | null;
  audit: AuditEntry[];
  setRate: (rate: RateLog) => void;
  lock: (tagId: string, value: unknown, until: number) => void;
  unlock: (tagId: string) => void;
  expect: (compId: string, value: number, until: number) => void;
  settle: (compId: string) => void;
  setApproval: (a: ApprovalRequest | null) => void;
  setValueEntry: (v: ValueEntryRequest | null) => void;
  addAudit: (e: AuditEntry) => void;
}

export const AUDIT_KEEP = 200;

export const useControlStore = create<ControlStore>((set, get) => ({
  rate: {},
  locks: {},
  optimistic: {},
  approval: null,
  valueEntry: null,
  audit: [],
  setRate: (rate) => set({ rate }),
  lock: (tagId, value, until) => set({ locks: { ...get().locks, [tagId]: { value, until } } }),
  unlock: (tagId) => {
    const { [tagId]: _gone, ...rest } = get().locks;
    set({ locks: rest });
  },
  expect: (compId, value, until) => set({ optimistic: { ...get().optimistic, [compId]: { value, until } } }),
  settle: (compId) => {
    if (!(compId in get().optimistic)) return;
    const { [compId]: _gone, ...rest } = get().optimistic;
    set({ optimistic: rest });
  },
  setApproval: (approval) => set({ approval }),
  setValueEntry: (valueEntry) => set({ valueEntry }),
  addAudit: (e) => set({ audit: [e, ...get().audit].slice(0, AUDIT_KEEP) }),
}));
