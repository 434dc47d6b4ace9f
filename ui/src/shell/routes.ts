// Routes after "#", the view each names (from the view table), and what a
// window shows by its label and address.
import { ROUTE_NAMES, routeEntry } from './viewTable';

/** A route name of the view table. */
export type View = string;
export const VIEWS: readonly View[] = ROUTE_NAMES;

export interface Route {
  edit: boolean;
  view: View;
  query: URLSearchParams;
}

export interface RouteOptions {
  psychrometricOn: boolean;
}

const HOME: View = 'graphic';

/** The route of a hash ("#/edit/trend?x=1"); anything unknown is /monitor/graphic. */
export function parseRoute(hash: string, opts: RouteOptions): Route {
  const raw = hash.replace(/^#/, '');
  const q = raw.indexOf('?');
  const path = q >= 0 ? raw.slice(0, q) : raw;
  const query = new URLSearchParams(q >= 0 ? raw.slice(q + 1) : '');
  const m = /^\/(edit|monitor)\/([a-z-]+)\/?$/.exec(path);
  const entry = m ? routeEntry(m[2]) : undefined;
  if (!m || !entry) return { edit: false, view: HOME, query };
  if (entry.when === 'psychrometric' && !opts.psychrometricOn) return { edit: m[1] === 'edit', view: HOME, query };
  const asked = m[1] === 'edit' ? 'edit' : 'monitor';
  const mode = !entry.modes || entry.modes.includes(asked) ? asked : entry.modes[0];
  return { edit: mode === 'edit', view: entry.id, query };
}

/** Where an account that may not edit goes from an edit route: the same view in monitoring when it has one. */
export function monitoringHash(view: View): string {
  const modes = routeEntry(view)?.modes;
  return routeHash({ edit: false, view: !modes || modes.includes('monitor') ? view : HOME }, 'viewer=true');
}

export function routeHash(r: { edit: boolean; view: View }, query = ''): string {
  return `#/${r.edit ? 'edit' : 'monitor'}/${r.view}${query ? `?${query}` : ''}`;
}

export type WindowKind = 'alarm' | 'bems' | 'security' | 'app';

/** What the window label and address say about a window. */
export interface WindowContext {
  label: string;
  kind: WindowKind;
  popout: boolean;
  viewer: boolean;
  /** The page a pop-out shows. */
  pageId: string | null;
  /** "mech" or "power" for those viewers, "edit" for another project's editor. */
  mode: string | null;
  projectPath: string | null;
  /** The project of a "project_<ms>" window. */
  newProject: string | null;
  /** The main window rebuilt after a viewer closed it. */
  restoreEdit: boolean;
  /** The page (name or id) shown first, outside pop-outs and viewers. */
  page: string | null;
}

/** Query parameters before "#" and after the route; those before win. */
function params(href: string): URLSearchParams {
  const u = new URL(href, 'http://localhost/');
  const out = new URLSearchParams(u.hash.includes('?') ? u.hash.slice(u.hash.indexOf('?') + 1) : '');
  for (const [k, v] of u.searchParams) out.set(k, v);
  return out;
}

/** Which view a window shows: by its label first; in a browser ("main") the address alone decides. */
export function windowContext(label: string, href: string): WindowContext {
  const q = params(href);
  const yes = (k: string) => q.get(k) === 'true';
  let kind: WindowKind = 'app';
  if (label === 'popout_alarm') kind = 'alarm';
  else if (label === 'popout_bems') kind = 'bems';
  else if (label === 'security_dashboard') kind = 'security';
  else if (label === 'main') kind = yes('alarm') ? 'alarm' : yes('security') ? 'security' : 'app';
  const popout = label.startsWith('popout_') || yes('popout');
  const viewer = label === 'viewer' || label === 'mech_viewer' || label === 'power_viewer' || yes('viewer');
  return {
    label,
    kind,
    popout,
    viewer,
    pageId: q.get('pageId') ?? (label.startsWith('popout_') && kind === 'app' ? label.slice('popout_'.length) : null),
    mode: q.get('mode') ?? (label === 'mech_viewer' ? 'mech' : label === 'power_viewer' ? 'power' : null),
    projectPath: q.get('projectPath'),
    newProject: q.get('newProject'),
    restoreEdit: yes('restoreEdit'),
    page: popout || viewer ? null : q.get('page'),
  };
}

export function isPopout(label: string, href: string): boolean {
  return windowContext(label, href).popout;
}

export function isViewer(label: string, href: string): boolean {
  return windowContext(label, href).viewer;
}

/** The page a "page" parameter names: an id first, else the first page of that name. */
export function pageFromParam(pages: ReadonlyArray<{ id: string; name?: string }>, param: string | null): string | null {
  if (!param) return null;
  return (pages.find((p) => p.id === param) ?? pages.find((p) => p.name === param))?.id ?? null;
}
