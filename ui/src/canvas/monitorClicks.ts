// What a click does in monitoring: control writes of buttons and switches,
// page and schedule buttons, setting buttons, and the status list of other
// bound components.
import { roleText } from '../components/catalog';
import { openPowerDetail } from '../components/power/detail/detailStore';
import { controlKindOf, descriptorOf } from '../components/registry';
import { openEnlarged, opensEnlarged } from '../components/basic/imageOverlay';
import { showToast } from '../live/toast';
import { t } from '../messages';
import { clickTarget, decideValue } from '../pages/control';
import { bindings, num, styleOf, type PageComponent } from '../pages/model';
import { findTag } from '../pages/values';
import { controlWrite, writeGroupOf } from './controlWrite';
import { useControlStore } from './controlStore';
import type { Resolver } from './liveValues';


export interface ClickHooks {
  navigate: (pageId: string) => void;
  openSchedule: () => void;
  /** A setting button's written value is stored in its `val` and the page list written. */
  storeVal: (compId: string, value: number) => void;
}



function askValue(title: string, min: number | null, max: number | null): Promise<number | null> {
  return new Promise((resolve) => useControlStore.getState().setValueEntry({ title, min, max, resolve }));
}

export function isClickable(c: PageComponent): boolean {
  const k = descriptorOf(c.type).click;
  if (opensEnlarged(c)) return true;
  return k === 'status' ? bindings(c).length > 0 : k !== 'none';
}

export async function monitorClick(c: PageComponent, r: Resolver, hooks: ClickHooks): Promise<void> {
  const click = descriptorOf(c.type).click;
  if (click === 'none') return;
  if (click === 'navigate') {
    if (typeof c.targetPage === 'string' && c.targetPage) hooks.navigate(c.targetPage);
    return;
  }
  if (click === 'fullView') {
    window.dispatchEvent(new CustomEvent('show-full-view', { detail: { id: c.id } }));
    return;
  }
  if (click === 'schedule') {
    const target = r.tagOf(c, 'action') ?? '';
    sessionStorage.setItem('scada_schedule_nodeId', target);
    sessionStorage.setItem('scada_schedule_nodeName', String(c.label ?? c.text ?? target));
    sessionStorage.setItem('scada_schedule_viewMode', 'individual');
    sessionStorage.setItem('scada_schedule_came_from_button', 'true');
    hooks.openSchedule();
    return;
  }
  if (click === 'powerDetail') {
    openPowerDetail(c, r.tagOf);
    return;
  }
  if (click === 'setting') {
    const target = r.tagOf(c, 'action') ?? r.tagOf(c, 'val') ?? r.tagOf(c, 'sts');
    if (!target) {
      showToast({ type: 'error', message: t('components.click.noTarget') });
      return;
    }
    const s = styleOf(c);
    const v = await askValue(String(c.label ?? c.text ?? t('components.settingButton.text')), num(s.min), num(s.max));
    if (v === null) return;
    const group = await writeGroupOf(target, r.sources);
    if (!group) return;
    const res = await controlWrite({ ...c, toastOn: c.toastOn || t('components.click.applied') }, group, target, v);
    if (res.outcome === 'written' && typeof res.written === 'number') hooks.storeVal(c.id, res.written);
    return;
  }
  const kind = controlKindOf(c.type);
  if (kind !== 'symbol') {
    const target = clickTarget(c, kind, (role) => r.read(c, role));
    if (!target.role) return;
    const tagId = r.tagOf(c, target.role)!;
    const group = await writeGroupOf(tagId, r.sources);
    if (!group) return;
    const value = decideValue(c, kind, group, target.passed, r.read(c, target.role));
    await controlWrite(c, group, tagId, value);
    return;
  }
  if (opensEnlarged(c)) {
    openEnlarged(c);
    return;
  }
  const rows = bindings(c).map(([role]) => {
    const id = r.tagOf(c, role)!;
    const rec = findTag(id, r.sources).record;
    return { caption: roleText('components.status', role), tagId: id, name: typeof rec?.name === 'string' ? rec.name : id, value: r.read(c, role) };
  });
  if (rows.length === 0) return;
  window.dispatchEvent(
    new CustomEvent('show-comp-status', { detail: { id: c.id, type: c.type, title: c.label || c.name || c.type || t('components.status.title'), rows } }),
  );
}
