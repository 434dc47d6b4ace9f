// Which project a window opens when another window hands it one: the
// viewers read the project text the main window left with the desktop
// program; a "project_<ms>" window names its project in the address.
import type { ProjectRef } from '../auth/authStore';

function asRef(v: unknown): ProjectRef | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const id = typeof o.id === 'string' && o.id ? o.id : null;
  const name = typeof o.name === 'string' && o.name ? o.name : id;
  if (!id || !name) return null;
  const ref: ProjectRef = { id, name };
  if (typeof o.path === 'string' && o.path) ref.path = o.path;
  if (typeof o.nameKey === 'string') ref.nameKey = o.nameKey;
  if (typeof o.activePageId === 'string') ref.overrideActivePageId = o.activePageId;
  return ref;
}

/** The project of the text handed to a viewer (a project reference, or a project with its active page); null when unusable. */
export function viewerProject(text: unknown): ProjectRef | null {
  if (typeof text !== 'string' || !text.trim()) return null;
  try {
    const v = JSON.parse(text) as unknown;
    const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
    return asRef(o?.project) ?? asRef(o);
  } catch {
    return null;
  }
}

/**
 * The project a window's address names ("newProject", or a pop-out's "projectPath"): by id, by
 * folder path, by the folder-list id, or by name; else a bare reference.
 */
export function namedProject(list: unknown, key: string): ProjectRef {
  const rows = Array.isArray(list) ? list.map(asRef).filter((r): r is ProjectRef => r !== null) : [];
  return (
    rows.find((r) => r.id === key) ??
    rows.find((r) => r.path === key) ??
    rows.find((r) => r.id === `local_${key}`) ??
    rows.find((r) => r.name === key) ?? { id: key, name: key }
  );
}
