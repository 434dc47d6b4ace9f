// State of the control path in this window: recent writes per tag (rate
// limit), values held against polls after a write, the components whose
// write is still unanswered, what the server grants this session, the open
// approval or value-entry request, and the audit entries.
import { create } from 'zustand';
import type { ControlGrant, RateLog } from '../pages/control';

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
  /** Components whose write waits for approval or for the server's answer (id → start time). */
  pending: Record<string, number>;
  /** What the server grants, and to which session; null until learnt. */
  grant: { session: string; grant: ControlGrant } | null;
  approval: ApprovalRequest | null;
  valueEntry: ValueEntryRequest | null;
  audit: AuditEntry[];
  setRate: (rate: RateLog) => void;
  lock: (tagId: string, value: unknown, until: number) => void;
  begin: (compId: string, at: number) => void;
  end: (compId: string) => void;
  setGrant: (session: string, grant: ControlGrant) => void;
  setApproval: (a: ApprovalRequest | null) => void;
  setValueEntry: (v: ValueEntryRequest | null) => void;
  addAudit: (e: AuditEntry) => void;
}

export const AUDIT_KEEP = 200;

export const useControlStore = create<ControlStore>((set, get) => ({
  rate: {},
  locks: {},
  pending: {},
  grant: null,
  approval: null,
  valueEntry: null,
  audit: [],
  setRate: (rate) => set({ rate }),
  lock: (tagId, value, until) => set({ locks: { ...get().locks, [tagId]: { value, until } } }),
  begin: (compId, at) => set({ pending: { ...get().pending, [compId]: at } }),
  end: (compId) => {
    if (!(compId in get().pending)) return;
    const { [compId]: _gone, ...rest } = get().pending;
    set({ pending: rest });
  },
  setGrant: (session, grant) => set({ grant: { session, grant } }),
  setApproval: (approval) => set({ approval }),
  setValueEntry: (valueEntry) => set({ valueEntry }),
  addAudit: (e) => set({ audit: [e, ...get().audit].slice(0, AUDIT_KEEP) }),
}));
