// The editor's graphic area shows the page, or the page's logic sheet in
// place of it (the "wiresheet" view mode). The mode rides in the route's
// query ("#/edit/graphic?view=wiresheet"): a reload keeps it, and any other
// route (monitoring, another tab) leaves it behind.
export type ViewMode = 'page' | 'wiresheet';

const PARAM = 'view';

function split(hash: string): [string, URLSearchParams] {
  const raw = hash.replace(/^#/, '');
  const q = raw.indexOf('?');
  return [q >= 0 ? raw.slice(0, q) : raw, new URLSearchParams(q >= 0 ? raw.slice(q + 1) : '')];
}

/** The view mode a route asks for: the sheet only on the editor's graphic route. */
export function viewModeOf(hash: string): ViewMode {
  const [path, q] = split(hash);
  return /^\/edit\/graphic\/?$/.test(path) && q.get(PARAM) === 'wiresheet' ? 'wiresheet' : 'page';
}

/** The editor's graphic route in a view mode, with the route's other parameters kept. */
export function viewModeHash(hash: string, mode: ViewMode): string {
  const [, q] = split(hash);
  if (mode === 'wiresheet') q.set(PARAM, 'wiresheet');
  else q.delete(PARAM);
  const rest = q.toString();
  return `#/edit/graphic${rest ? `?${rest}` : ''}`;
}
