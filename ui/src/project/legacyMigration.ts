// Runs the legacy tag-id migration whenever the tag list or the number of
// alarm rules changes while a project with a folder is loaded; one run at a
// time, a change during a run asks for one more.
import { deleteTagItem, putTagFields } from '../api/pages';
import type { TagMap } from '../api/tags';
import type { AlarmRule } from '../live/alarmLogic';
import { useAlarmStore } from '../live/alarmStore';
import { useTagStore } from '../live/tagStore';
import { showToast } from '../live/toast';
import { t } from '../messages';
import type { LegacyTag } from '../pages/legacyIds';
import { writeFile } from './projectIO';
import { useProjectStore } from './projectStore';

export function tagList(map: TagMap | null | undefined): LegacyTag[] {
  const out: LegacyTag[] = [];
  for (const group of Object.values(map ?? {}))
    for (const [id, r] of Object.entries(group ?? {})) {
      if (!r || typeof r !== 'object') continue;
      const s = (k: string) => (typeof r[k] === 'string' ? (r[k] as string) : undefined);
      out.push({ id: s('id') ?? id, name: s('name'), type: s('type'), address: s('address'), alias: s('alias'), mobileExpose: r.mobileExpose === true });
    }
  return out;
}

export async function migrateLegacyIds(map: TagMap): Promise<void> {
  const s = useProjectStore.getState();
  const project = s.project;
  if (!project?.path || !s.loaded || s.loading) return;
  const tags = tagList(map);
  if (!tags.some((x) => /^tag_\d+$/.test(x.id))) return;
  const rulesBefore = useAlarmStore.getState().rules;
  // Only a project that still has such ids needs the planner: it comes then.
  const { planLegacyMigration } = await import('../pages/legacyIds');
  const plan = planLegacyMigration({
    tags, pages: s.pages, rules: rulesBefore, wiresheet: s.wiresheet, historyModels: s.historyModels, reportModels: s.reportModels,
  });
  const lines: string[] = [];
  if (plan.count > 0) {
    if (plan.pages !== s.pages) s.replacePages(plan.pages);
    s.replaceData({ wiresheet: plan.wiresheet as Record<string, unknown>, historyModels: plan.historyModels, reportModels: plan.reportModels });
    if (plan.rulesChanged) {
      useAlarmStore.getState().setRules(plan.rules as AlarmRule[]);
      await writeFile(project, 'alarms.alrm', JSON.stringify(plan.rules, null, 2)).catch(() => undefined);
    }
    lines.push(t('pages.legacy.rewritten', plan.count));
  }
  let moved = 0;
  for (const m of plan.aliasMoves)
    if (await putTagFields(m.id, m).then(() => true, () => false)) moved++;
  if (moved > 0) lines.push(t('pages.legacy.aliases', moved));
  let deleted = 0;
  for (const id of plan.deletes) if (await deleteTagItem(id).then(() => true, () => false)) deleted++;
  if (deleted > 0) lines.push(t('pages.legacy.deleted', deleted));
  for (const u of plan.unresolved) lines.push(t('pages.legacy.unresolved', u.page, u.ids.join(', ')));
  if (lines.length > 0) showToast({ type: plan.unresolved.length > 0 ? 'warning' : 'success', label: t('pages.legacy.label'), message: lines.join('\n') });
  if (moved + deleted > 0) window.dispatchEvent(new Event('refresh-tags'));
}

/** Follows the tag list and the alarm rule count (not in pop-out and viewer windows). */
export function followLegacyIds(): () => void {
  let running = false;
  let again = false;
  const run = async () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        await migrateLegacyIds(useTagStore.getState().tagMap as TagMap);
      } while (again);
    } finally {
      running = false;
    }
  };
  const offTags = useTagStore.subscribe((n, o) => {
    if (n.tagMap !== o.tagMap) void run();
  });
  const offRules = useAlarmStore.subscribe((n, o) => {
    if (n.rules.length !== o.rules.length) void run();
  });
  const offProject = useProjectStore.subscribe((n, o) => {
    if (!n.loaded || o.loaded) return;
    // The editor polls no tags of its own: ask for the list once, its arrival runs the migration.
    if (Object.keys(useTagStore.getState().tagMap ?? {}).length === 0) window.dispatchEvent(new Event('refresh-tags'));
    else void run();
  });
  return () => {
    offTags();
    offRules();
    offProject();
  };
}
