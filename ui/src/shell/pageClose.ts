// "모두닫기": the page list that keeps only the active page.
import type { Page } from '../pages/model';
import type { PageListState } from '../pages/pageList';

/** Only the active page stays, at the top level and as the startup page; null when there is nothing else to close. */
export function closeAllBut(s: PageListState): PageListState | null {
  const active = s.pages.find((p) => p.id === s.activePageId);
  if (!active || s.pages.length <= 1) return null;
  const kept: Page = { ...active, parentId: null };
  return { pages: [kept], activePageId: kept.id, startupPageId: kept.id };
}
