// Which draft rows start selected, which are shown, and what an import adds.
import type { DraftRow } from './analysis';

export type RowFilter = 'all' | 'check' | 'new';
export const MAX_SHOWN = 1500;

export const rowId = (r: DraftRow) => r['태그 ID (Key)'];

/** Rows with an address, not in the project and without a warning. */
export function initialSelection(rows: DraftRow[], existing: ReadonlySet<string>): Set<string> {
  return new Set(rows.filter((r) => r['하드웨어 주소 (Address)'] && !existing.has(rowId(r)) && !r['확인 필요']).map(rowId));
}

export function visibleRows(rows: DraftRow[], existing: ReadonlySet<string>, filter: RowFilter, search: string): { rows: DraftRow[]; cut: boolean } {
  const q = search.trim().toLowerCase();
  const shown = rows.filter((r) => {
    if (filter === 'check' && !r['확인 필요']) return false;
    if (filter === 'new' && existing.has(rowId(r))) return false;
    if (!q) return true;
    return [r['태그 이름 (Name)'], rowId(r), r['하드웨어 주소 (Address)']].some((v) => v.toLowerCase().includes(q));
  });
  return { rows: shown.slice(0, MAX_SHOWN), cut: shown.length > MAX_SHOWN };
}

export interface ImportSummary {
  total: number;
  byType: [string, number][];
  outputs: number;
  virtual: number;
  warned: number;
}

export function importSummary(rows: DraftRow[]): ImportSummary {
  const byType = new Map<string, number>();
  for (const r of rows) byType.set(r['태그 종류 (Type)'], (byType.get(r['태그 종류 (Type)']) ?? 0) + 1);
  return {
    total: rows.length,
    byType: [...byType],
    outputs: rows.filter((r) => r['태그 종류 (Type)'] === 'AO' || r['태그 종류 (Type)'] === 'BO').length,
    virtual: rows.filter((r) => !r['하드웨어 주소 (Address)']).length,
    warned: rows.filter((r) => r['확인 필요']).length,
  };
}

/** The site folder name the files are saved under: the folder's last element, else "현장". */
export function siteOf(folder: string): string {
  return folder.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || '현장';
}
