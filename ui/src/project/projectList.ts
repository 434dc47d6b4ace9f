// The project list of the sign-in screen: the stored list merged with the
// project folders the desktop program finds.

export interface StoredProject {
  id: string;
  name: string;
  path?: string;
  createdAt?: string | number;
  nameKey?: string;
  version?: string;
}

export interface ListedProject {
  id: string;
  name: string;
  path: string;
  createdAt?: string | number;
}

function created(p: StoredProject): number {
  const t = typeof p.createdAt === 'number' ? p.createdAt : Date.parse(String(p.createdAt ?? ''));
  return Number.isFinite(t) ? t : 0;
}

export function mergeProjectList(stored: readonly StoredProject[], listed: readonly ListedProject[], version: string): StoredProject[] {
  const out = stored.map((s) => ({ ...s }));
  for (const l of listed) {
    const m = out.find((s) => (s.path && s.path === l.path) || (!s.nameKey && s.name === l.name) || s.id === l.id);
    if (m) {
      if (!m.nameKey) m.name = l.name;
      m.createdAt = l.createdAt ?? m.createdAt;
      m.path = m.path ?? l.path;
    } else out.push({ id: l.id, name: l.name, path: l.path, createdAt: l.createdAt, version });
  }
  out.sort((a, b) => created(b) - created(a));
  const paths = new Set<string>();
  const names = new Set<string>();
  return out.filter((p) => {
    const n = p.name.replace(/\s+/g, '').toLowerCase();
    if ((p.path && paths.has(p.path)) || names.has(n)) return false;
    if (p.path) paths.add(p.path);
    names.add(n);
    return true;
  });
}

/** The last element of a folder path (either separator). */
export function folderName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  return trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1);
}

/** The list with a chosen folder in it, and the id to select: an entry with the same path is reused. */
export function addFolder(list: readonly StoredProject[], path: string, now: number, version: string): { list: StoredProject[]; id: string } {
  const known = list.find((p) => p.path === path);
  if (known) return { list: [...list], id: known.id };
  const entry: StoredProject = { id: `p${now}`, name: folderName(path), path, createdAt: now, version };
  return { list: [entry, ...list], id: entry.id };
}

/** The list after a folder rename: the entry takes the new name and path. */
export function renameEntry(list: readonly StoredProject[], id: string, name: string, path: string | undefined): StoredProject[] {
  return list.map((p) => (p.id === id ? { ...p, name, path: path ?? p.path, nameKey: undefined } : p));
}
