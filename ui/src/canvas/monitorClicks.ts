// What a click does in monitoring: control writes of buttons and switches,
// page and schedule buttons, setting buttons, and the status list of other
// bound components.
import { ALARM_BUTTON_TYPES, BUTTON_TYPES, HVAC_BUTTON_TYPES, SWITCH_TYPES } from '../components/catalog';
import { showToast } from '../live/toast';
import { clickTarget, decideValue, expectedSwitchValue } from '../pages/control';
import { bindings, num, styleOf, type PageComponent } from '../pages/model';
import { findTag } from '../pages/values';
import { controlWrite } from './controlWrite';
import { useControlStore } from './controlStore';
import type { Resolver } from './liveValues';

export const OPTIMISTIC_MS = 30000;

export interface ClickHooks {
  navigate: (pageId: string) => void;
  openSchedule: () => void;
  /** A setting button's written value is stored in its `val` and the page list written. */
  storeVal: (compId: string, value: number) => void;
}

const ROLE_CAPTIONS: Record<string, string> = { sts: '운전상태', val: '값', val2: '값2', temp: '온도', lvl: '수위', sts2: '상태2', sts3: '상태3', action: '제어' };

function groupOf(r: Resolver, tagId: string): string {
  return findTag(tagId, r.sources).group ?? '';
}

function askValue(title: string, min: number | null, max: number | null): Promise<number | null> {
  return new Promise((resolve) => useControlStore.getState().setValueEntry({ title, min, max, resolve }));
}

export function isClickable(c: PageComponent): boolean {
  return (
    SWITCH_TYPES.has(c.type) ||
    BUTTON_TYPES.has(c.type) ||
    HVAC_BUTTON_TYPES.has(c.type) ||
    ALARM_BUTTON_TYPES.has(c.type) ||
    c.type === 'SettingButton' ||
    c.type === 'NavButtonDark' ||
    c.type === 'ScheduleButton' ||
    bindings(c).length > 0
  );
}

export async function monitorClick(c: PageComponent, r: Resolver, hooks: ClickHooks): Promise<void> {
  if (c.type === 'NavButtonDark') {
    if (typeof c.targetPage === 'string' && c.targetPage) hooks.navigate(c.targetPage);
    return;
  }
  if (c.type === 'ScheduleButton') {
    const target = r.tagOf(c, 'action') ?? '';
    sessionStorage.setItem('scada_schedule_nodeId', target);
    sessionStorage.setItem('scada_schedule_nodeName', String(c.label ?? c.text ?? target));
    sessionStorage.setItem('scada_schedule_viewMode', 'individual');
    sessionStorage.setItem('scada_schedule_came_from_button', 'true');
    hooks.openSchedule();
    return;
  }
  if (c.type === 'SettingButton') {
    const target = r.tagOf(c, 'action') ?? r.tagOf(c, 'val') ?? r.tagOf(c, 'sts');
    if (!target) {
      showToast({ type: 'error', message: '명령을 전송할 대상 태그가 지정되지 않았습니다.\n(컴포넌트 설정에서 명령 태그를 선택해주세요)' });
      return;
    }
    const s = styleOf(c);
    const v = await askValue(String(c.label ?? c.text ?? '설정'), num(s.min), num(s.max));
    if (v === null) return;
    const res = await controlWrite({ ...c, toastOn: c.toastOn || '적용완료' }, groupOf(r, target), target, v);
    if (res.outcome === 'written' && typeof res.written === 'number') hooks.storeVal(c.id, res.written);
    return;
  }
  const writes = SWITCH_TYPES.has(c.type) || BUTTON_TYPES.has(c.type) || HVAC_BUTTON_TYPES.has(c.type) || ALARM_BUTTON_TYPES.has(c.type);
  if (writes) {
    const t = clickTarget(c, (role) => r.read(c, role));
    if (!t.role) return;
    const tagId = r.tagOf(c, t.role)!;
    const group = groupOf(r, tagId);
    const value = decideValue(c, group, t.passed, r.read(c, t.role));
    if (SWITCH_TYPES.has(c.type)) useControlStore.getState().expect(c.id, expectedSwitchValue(t.passed), Date.now() + OPTIMISTIC_MS);
    const res = await controlWrite(c, group, tagId, value);
    if (res.outcome !== 'written' && SWITCH_TYPES.has(c.type)) useControlStore.getState().settle(c.id);
    return;
  }
  const rows = bindings(c).map(([role]) => {
    const id = r.tagOf(c, role)!;
    const rec = findTag(id, r.sources).record;
    return { caption: ROLE_CAPTIONS[role] ?? role, tagId: id, name: typeof rec?.name === 'string' ? rec.name : id, value: r.read(c, role) };
  });
  if (rows.length === 0) return;
  window.dispatchEvent(
    new CustomEvent('show-comp-status', { detail: { id: c.id, type: c.type, title: c.label || c.name || c.type || '설비 상태', rows } }),
  );
}
