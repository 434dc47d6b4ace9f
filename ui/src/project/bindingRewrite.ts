// Keeps bindings pointing at live tags: ids moved to a communication port are
// rewritten in pages, logic, history and report models and alarm rules; the
// bindings of deleted tags are emptied.
import { useAlarmStore } from '../live/alarmStore';
import type { AlarmRule } from '../live/alarmLogic';
import { showToast } from '../live/toast';
import { t } from '../messages';
import { clearDeletedBindings, portMoveToast, rewriteTagIds } from '../pages/rewrite';
import { writeFile } from './projectIO';
import { useProjectStore } from './projectStore';

export function applyPortTagMoves(map: Record<string, string>): number {
  const s = useProjectStore.getState();
  const pages = rewriteTagIds(s.pages, map);
  const wiresheet = rewriteTagIds(s.wiresheet, map);
  const history = rewriteTagIds(s.historyModels, map);
  const report = rewriteTagIds(s.reportModels, map);
  const rules = rewriteTagIds(useAlarmStore.getState().rules, map);
  if (pages.count > 0) s.replacePages(pages.value);
  if (wiresheet.count + history.count + report.count > 0)
    s.replaceData({ wiresheet: wiresheet.value, historyModels: history.value, reportModels: report.value });
  if (rules.count > 0) {
    useAlarmStore.getState().setRules(rules.value as AlarmRule[]);
    const p = s.project;
    if (p) void writeFile(p, 'alarms.alrm', JSON.stringify(rules.value, null, 2)).catch(() => undefined);
  }
  return pages.count + wiresheet.count + history.count + report.count + rules.count;
}

/** Follows the window event "ombrel:port-tags-moved" (not in pop-out and viewer windows). */
export function followPortTagMoves(): () => void {
  const on = (e: Event) => {
    const map = (e as CustomEvent<{ map?: Record<string, string> }>).detail?.map;
    if (!map || typeof map !== 'object') return;
    const count = applyPortTagMoves(map);
    showToast({ type: count > 0 ? 'success' : 'info', label: t('project.portMove.label'), message: portMoveToast(count) });
    window.dispatchEvent(new Event('refresh-tags'));
  };
  window.addEventListener('ombrel:port-tags-moved', on);
  return () => window.removeEventListener('ombrel:port-tags-moved', on);
}

export function clearBindingsOf(ids: Iterable<string>): void {
  const s = useProjectStore.getState();
  const r = clearDeletedBindings(s.pages, new Set(ids));
  if (r.count > 0) s.replacePages(r.pages);
}
