// Routes after "#", the view each names, and which view a window shows.

export const VIEWS = [
  'graphic',
  'trend',
  'schedule',
  'bems',
  'psychrometric',
  'ai-studio',
  'exhibit',
  'power-meter',
  'peak',
  'energy-report',
  'sites',
] as const;
export type View = (typeof VIEWS)[number];

export interface Route {
  edit: boolean;
  view: View;
  query: URLSearchParams;
}

export interface RouteOptions {
  psychrometricOn: boolean;
}

/** The route of a hash ("#/edit/trend?x=1"); anything unknown is /monitor/graphic. */
export function parseRoute(hash: string, opts: RouteOptions): Route {
  const raw = hash.replace(/^#/, '');
  const q = raw.indexOf('?');
  const path = q >= 0 ? raw.slice(0, q) : raw;
  const query = new URLSearchParams(q >= 0 ? raw.slice(q + 1) : '');
  const m = /^\/(edit|monitor)\/([a-z-]+)\/?$/.exec(path);
  if (!m) return { edit: false, view: 'graphic', query };
  let edit = m[1] === 'edit';
  let name = m[2];
  if (name === 'reports') name = 'trend';
  if (!(VIEWS as readonly string[]).includes(name)) return { edit: false, view: 'graphic', query };
  let view = name as View;
  if (view === 'psychrometric' && !opts.psychrometricOn) view = 'graphic';
  if (view === 'ai-studio' || view === 'power-meter') edit = true;
  return { edit, view, query };
}

export function routeHash(r: { edit: boolean; view: View }, query = ''): string {
  return `#/${r.edit ? 'edit' : 'monitor'}/${r.view}${query ? `?${query}` : ''}`;
}

export type WindowKind = 'alarm' | 'bems' | 'app';

/** Which root view a window shows: by label first, then (in a browser) by address. */
export function windowKind(label: string, search: string): WindowKind {
  if (label === 'popout_alarm') return 'alarm';
  if (label === 'popout_bems') return 'bems';
  if (label !== 'main') return 'app';
  const q = new URLSearchParams(search);
  if (q.get('alarm') === 'true') return 'alarm';
  return 'app';
}

export function isPopout(label: string, href: string): boolean {
  return label.startsWith('popout_') || href.includes('popout=true');
}

export function isViewer(label: string, href: string): boolean {
  return label === 'viewer' || href.includes('viewer=true');
}
