import { describe, expect, it } from 'vitest';
import { monitoringHash, pageFromParam, parseRoute, routeHash, windowContext } from './routes';

describe('routes', () => {
  const on = { psychrometricOn: true };
  const off = { psychrometricOn: false };

  // Every route of the table in both modes: the edit-only ones move to edit.
  it.each<[string, boolean, boolean]>([
    ['graphic', true, true],
    ['trend', true, true],
    ['schedule', true, true],
    ['bems', true, true],
    ['psychrometric', true, true],
    ['ai-studio', false, true],
    ['exhibit', true, true],
    ['power-meter', false, true],
    ['peak', true, true],
    ['energy-report', true, true],
    ['sites', true, true],
  ])('%s: monitor stays monitor=%s, edit stays edit=%s', (view, monitorStays, editStays) => {
    const m = parseRoute(`#/monitor/${view}`, on);
    const e = parseRoute(`#/edit/${view}`, on);
    expect([m.view, m.edit]).toEqual([view, !monitorStays]);
    expect([e.view, e.edit]).toEqual([view, editStays]);
  });

  it.each<[string, object, boolean, string]>([
    ['', off, false, 'graphic'],
    ['#/', off, false, 'graphic'],
    ['#/nowhere', off, false, 'graphic'],
    ['#/monitor', off, false, 'graphic'],
    ['#/edit/unknown', off, false, 'graphic'],
    ['#/monitor/Graphic', off, false, 'graphic'],
    ['#/view/graphic', off, false, 'graphic'],
    ['#/monitor/reports', off, false, 'trend'],
    ['#/edit/reports', off, true, 'trend'],
    ['#/monitor/psychrometric', off, false, 'graphic'],
    ['#/monitor/psychrometric', on, false, 'psychrometric'],
    ['#/monitor/bems?popout=true', off, false, 'bems'],
    ['#/edit/graphic/', off, true, 'graphic'],
  ])('fall-back of "%s"', (hash, opts, edit, view) => {
    const r = parseRoute(hash, opts as never);
    expect([r.edit, r.view]).toEqual([edit, view]);
  });

  it.each([
    ['graphic', '#/monitor/graphic?viewer=true'],
    ['trend', '#/monitor/trend?viewer=true'],
    ['ai-studio', '#/monitor/graphic?viewer=true'],
    ['power-meter', '#/monitor/graphic?viewer=true'],
  ])('an account that may not edit goes from /edit/%s to %s', (view, hash) => {
    expect(monitoringHash(view)).toBe(hash);
  });

  it('keeps the query after the route, and writes routes back', () => {
    expect(parseRoute('#/monitor/graphic?viewer=true', off).query.get('viewer')).toBe('true');
    expect(routeHash({ edit: true, view: 'trend' })).toBe('#/edit/trend');
    expect(routeHash({ edit: false, view: 'graphic' }, 'viewer=true')).toBe('#/monitor/graphic?viewer=true');
  });
});

describe('windows', () => {
  const base = 'http://127.0.0.1:8080/index.html';
  const ctx = (label: string, address: string) => windowContext(label, `${base}${address}`);

  // The windows the desktop program opens, at their own addresses, and the same addresses in a browser ("main").
  it.each<[string, string, string, boolean, boolean]>([
    ['main', '', 'app', false, false],
    ['main', '?restoreEdit=true#/edit/graphic', 'app', false, false],
    ['viewer', '?viewer=true#/monitor/graphic', 'app', false, true],
    ['mech_viewer', '?viewer=true&mode=mech#/monitor/graphic', 'app', false, true],
    ['power_viewer', '?viewer=true&mode=power#/monitor/graphic', 'app', false, true],
    ['popout_page_1', '?popout=true&pageId=page_1&projectPath=/p#/monitor/graphic', 'app', true, false],
    ['popout_alarm', '?alarm=true', 'alarm', true, false],
    ['popout_alarm', '', 'alarm', true, false],
    ['popout_bems', '#/monitor/bems?popout=true', 'bems', true, false],
    ['popout_bems', '?viewer=true', 'bems', true, true],
    ['project_1700000000000', '?mode=edit&newProject=plant#/edit/graphic', 'app', false, false],
    ['security_dashboard', '?security=true', 'security', false, false],
    ['main', '?alarm=true', 'alarm', false, false],
    ['main', '#/monitor/bems?popout=true', 'app', true, false],
    ['main', '?security=true', 'security', false, false],
    ['main', '?viewer=true#/monitor/graphic', 'app', false, true],
    ['main', '#/monitor/graphic?viewer=true', 'app', false, true],
    ['main', '?popout=true&pageId=p2#/monitor/graphic', 'app', true, false],
  ])('%s at "%s" shows %s (pop-out %s, viewer %s)', (label, address, kind, popout, viewer) => {
    const w = ctx(label, address);
    expect([w.kind, w.popout, w.viewer]).toEqual([kind, popout, viewer]);
  });

  it('reads the parameters of the address', () => {
    expect(ctx('popout_page_1', '?popout=true&pageId=page_1&projectPath=%2Fp#/monitor/graphic')).toMatchObject({ pageId: 'page_1', projectPath: '/p' });
    expect(ctx('popout_p9', '#/monitor/graphic').pageId).toBe('p9');
    expect(ctx('mech_viewer', '?viewer=true&mode=mech').mode).toBe('mech');
    expect(ctx('power_viewer', '').mode).toBe('power');
    expect(ctx('project_1', '?mode=edit&newProject=plant%20A#/edit/graphic')).toMatchObject({ mode: 'edit', newProject: 'plant A' });
    expect(ctx('main', '?restoreEdit=true#/edit/graphic').restoreEdit).toBe(true);
    expect(ctx('main', '').restoreEdit).toBe(false);
  });

  it('the "page" parameter counts outside pop-outs and viewers only', () => {
    expect(ctx('main', '?page=Boiler#/monitor/graphic').page).toBe('Boiler');
    expect(ctx('main', '#/monitor/graphic?page=p3').page).toBe('p3');
    expect(ctx('viewer', '?viewer=true&page=p3').page).toBeNull();
    expect(ctx('popout_p1', '?popout=true&page=p3').page).toBeNull();
  });

  it('a page parameter names a page by id, else by name', () => {
    const pages = [
      { id: 'p1', name: 'Boiler' },
      { id: 'Boiler', name: 'Chiller' },
      { id: 'p3', name: 'Chiller' },
    ];
    expect(pageFromParam(pages, 'Boiler')).toBe('Boiler');
    expect(pageFromParam(pages, 'Chiller')).toBe('Boiler');
    expect(pageFromParam(pages, 'p3')).toBe('p3');
    expect(pageFromParam(pages, 'nothing')).toBeNull();
    expect(pageFromParam(pages, null)).toBeNull();
  });
});
