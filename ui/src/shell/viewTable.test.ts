import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { createElement, Suspense } from 'react';
import { renderToString } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { MESSAGES } from '../messages';
import { VIEW_TABLE, entryOf, load, routeEntry, type ViewComponent, type ViewProps } from './viewTable';

describe('view table', () => {
  it('has one entry per id', () => {
    const ids = VIEW_TABLE.map((e) => e.id);
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
  });

  it('names only texts that the message table holds', () => {
    const keys = VIEW_TABLE.flatMap((e) => [e.title, e.caption, e.tab].filter((k): k is NonNullable<typeof k> => !!k));
    expect(keys.filter((k) => !(k in MESSAGES.ko))).toEqual([]);
  });

  it('gives every route, dialog and window a component to draw', () => {
    expect(VIEW_TABLE.filter((e) => e.kind !== 'command' && !e.component).map((e) => e.id)).toEqual([]);
  });

  it('holds every route of the application', () => {
    const routes = ['graphic', 'trend', 'schedule', 'bems', 'psychrometric', 'ai-studio', 'exhibit', 'power-meter', 'peak', 'energy-report', 'sites'];
    expect(routes.filter((r) => routeEntry(r)?.kind !== 'route')).toEqual([]);
    expect(routeEntry('reports')?.id).toBe('trend');
  });

  it('holds every dialog and tool of the application window', () => {
    const dialogs = [
      'tools_comm', 'tools_tag', 'tag_discovery', 'tag_browser', 'tag_value_input', 'tag_statistics', 'tools_tag_diagnostics',
      'tools_data_collection', 'alarm_settings', 'alarm_history', 'tools_system_settings', 'help_system_log', 'tools_account',
      'user_profile', 'password_change', 'tools_access_log', 'database_manager', 'tools_mobile_server', 'tools_web_server',
      'mobile_server_status', 'tools_network_status', 'connection_status', 'component_settings', 'component_status',
      'tools_insert_image', 'file_new_page', 'project_edit', 'tools_logic_designer', 'help_view', 'help_about',
      'help_release_notes', 'help_check_update', 'help_downgrade', 'tools_security_dashboard', 'control_approval', 'confirm',
      'ai_assistant', 'maintenance', 'view_language', 'view_font', 'file_open', 'file_new_proj', 'dashboard', 'web_page',
    ];
    expect(dialogs.filter((d) => entryOf(d)?.kind !== 'dialog')).toEqual([]);
    expect(entryOf('alarm_window')?.kind).toBe('window');
    // The graphic library is the editor's palette, shown or hidden by its menu item.
    expect(entryOf('tools_toolbox')?.kind).toBe('command');
  });

  it('gives the four tabs in order', () => {
    expect(VIEW_TABLE.filter((e) => e.tab).map((e) => MESSAGES.ko[e.tab!])).toEqual(['통합 감시', '트렌드 보기', '운전 스케줄', '출력일보']);
  });
});

// The shell reads the table and the views; nothing below it may reach up into it.
describe('layers', () => {
  const root = join(__dirname, '..');
  const files = (dir: string): string[] =>
    readdirSync(dir).flatMap((n) => {
      const p = join(dir, n);
      return statSync(p).isDirectory() ? files(p) : /\.tsx?$/.test(n) ? [p] : [];
    });

  it('no module outside the shell imports the shell', () => {
    const offenders = files(root)
      .filter((f) => !relative(root, f).startsWith('shell') && relative(root, f) !== 'main.tsx')
      .filter((f) => /from '(\.\.?\/)+shell\//.test(readFileSync(f, 'utf8')) || /from '\.\/shell\//.test(readFileSync(f, 'utf8')))
      .map((f) => relative(root, f));
    expect(offenders).toEqual([]);
  });
});

describe('a view loaded from its own chunk', () => {
  const Page = (p: ViewProps) => createElement('p', null, `page ${p.title}`);
  const props: ViewProps = { edit: false, readOnly: false, title: 'A', close: () => undefined };
  // The server renderer shows the fallback for anything that suspends, as the window does while a chunk loads.
  const draw = (View: ViewComponent) => renderToString(createElement(Suspense, { fallback: createElement('i', null, 'loading') }, createElement(View, props)));

  it('draws at once when its chunk has arrived, and shows the fallback until then', async () => {
    const fetched = load(async () => ({ Page }), (m) => m.Page);
    await fetched.preload();
    expect(draw(fetched)).toContain('page A');
    expect(draw(load(async () => ({ Page }), (m) => m.Page))).toContain('loading');
  });

  it('fetches the chunk once, and again after a failed fetch', async () => {
    let calls = 0;
    const View = load(
      async () => {
        calls += 1;
        if (calls === 1) throw new Error('offline');
        return { Page };
      },
      (m) => m.Page,
    );
    await expect(View.preload()).rejects.toThrow('offline');
    await Promise.all([View.preload(), View.preload()]);
    expect(calls).toBe(2);
    expect(draw(View)).toContain('page A');
  });
});
