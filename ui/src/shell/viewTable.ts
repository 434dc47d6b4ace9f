// The one table of the application's views, dialogs, windows and menu
// commands. The router, the menu bar, the tabs, the dialog host and the
// window choice all read it; adding a view is one entry here and its folder
// under views/. Components load lazily, each in its own chunk, so the first
// screen carries only the shell and sign-in.
import { createElement, lazy, useState, type ComponentType } from 'react';
import type { MessageKey } from '../messages';

export type Mode = 'edit' | 'monitor';
export type MenuId = 'file' | 'edit' | 'view' | 'tools' | 'settings' | 'history' | 'alarm' | 'system' | 'updates' | 'update' | 'help';
/** What must hold for an entry or menu to show. */
export type Condition = 'psychrometric' | 'desktop' | 'update';
/** Who may open it: the built-in administrator account, or a session that may control. */
export type Right = 'admin' | 'control';

export interface Placement {
  menu: MenuId;
  /** Position inside the menu; items sort by it. */
  at: number;
  /** The modes the item shows in (default: those of its menu). */
  modes?: readonly Mode[];
  mark?: 'readOnly' | 'extension';
}

/** What every view or dialog component receives. */
export interface ViewProps {
  edit: boolean;
  /** Opened from a monitoring menu marked read-only. */
  readOnly: boolean;
  title: string;
  close: () => void;
}

/** A view's component, drawn from its own chunk; `preload` fetches that chunk ahead of need. */
export type ViewComponent = ComponentType<ViewProps> & { preload: () => Promise<unknown> };

export interface ViewEntry {
  /** Route name for a route, else the menu command id (or the dialog's own id). */
  id: string;
  kind: 'route' | 'dialog' | 'window' | 'command';
  /** The menu command that leads to a route. */
  command?: string;
  /** Other route names that lead here. */
  aliases?: readonly string[];
  title: MessageKey;
  /** Menu caption (default: the title). */
  caption?: MessageKey;
  tab?: MessageKey;
  menus?: readonly Placement[];
  /** Modes a route shows in; a route outside them moves to the first. */
  modes?: readonly Mode[];
  right?: Right;
  when?: Condition;
  /** Dialogs that draw their own frame. */
  ownFrame?: boolean;
  size?: { width?: number; height?: number };
  component?: ViewComponent;
}

export function load<M>(importer: () => Promise<M>, pick: (m: M) => ComponentType<ViewProps>): ViewComponent {
  // A view whose chunk has already arrived draws in the same render. Through
  // lazy() alone it would suspend once even then, show the loading fallback,
  // and React holds content that replaces a fallback back for up to 300 ms:
  // time the first page after sign-in would spend on an idle screen.
  let loaded: ComponentType<ViewProps> | null = null;
  let pending: Promise<ComponentType<ViewProps>> | null = null;
  const fetchChunk = () =>
    (pending ??= importer().then(
      (m) => (loaded = pick(m)),
      (e: unknown) => {
        // A failed fetch (say, while the sign-in screen waited) is tried again when the view is opened.
        pending = null;
        throw e;
      },
    ));
  const Lazy = lazy(() => fetchChunk().then((c) => ({ default: c })));
  function View(props: ViewProps) {
    // Chosen once per mount: switching from the lazy wrapper to the loaded component would remount the view.
    const [C] = useState<ComponentType<ViewProps>>(() => loaded ?? Lazy);
    return createElement(C, props);
  }
  return Object.assign(View, { preload: fetchChunk });
}

/** The shared panel of what a later release builds. */
export const NOT_BUILT = load(() => import('./NotBuiltView'), (m) => m.NotBuiltView);
const GRAPHIC = load(() => import('../views/graphic/GraphicView'), (m) => m.GraphicView);

/**
 * Fetches the page canvas's code while the sign-in screen waits for the
 * user, so the first page after sign-in does not wait for it; the first
 * screen itself still loads only the shell.
 */
export function preloadFirstView(): void {
  void GRAPHIC.preload().catch(() => undefined);
}

const EDIT: readonly Mode[] = ['edit'];
const MONITOR: readonly Mode[] = ['monitor'];

const at = (menu: MenuId, pos: number, extra: Partial<Placement> = {}): Placement => ({ menu, at: pos, ...extra });
const cmd = (id: string, menus: Placement[], extra: Partial<ViewEntry> = {}): ViewEntry => ({
  id,
  kind: 'command',
  title: `menu.${id}` as MessageKey,
  caption: `menu.${id}` as MessageKey,
  menus,
  ...extra,
});
const dialog = (id: string, menus: Placement[], extra: Partial<ViewEntry> = {}): ViewEntry => ({
  id,
  kind: 'dialog',
  title: `menu.title.${id}` as MessageKey,
  caption: menus.length > 0 ? (`menu.${id}` as MessageKey) : undefined,
  menus,
  component: NOT_BUILT,
  ...extra,
});
const route = (id: string, extra: Partial<ViewEntry> = {}): ViewEntry => ({
  id,
  kind: 'route',
  title: `menu.title.${id}` as MessageKey,
  component: NOT_BUILT,
  ...extra,
});

export const VIEW_TABLE: readonly ViewEntry[] = [
  // Routes, in tab order where they have a tab.
  route('graphic', { tab: 'menu.tab.graphic', component: GRAPHIC }),
  route('trend', { tab: 'menu.tab.trend', aliases: ['reports'], component: load(() => import('../views/trend/TrendView'), (m) => m.TrendView) }),
  route('schedule', { tab: 'menu.tab.schedule', component: load(() => import('../views/schedule/ScheduleView'), (m) => (p: ViewProps) => createElement(m.ScheduleView, { edit: p.edit })) }),
  route('energy-report', {
    tab: 'menu.tab.report',
    command: 'tools_energy_report',
    caption: 'menu.tools_energy_report',
    menus: [at('tools', 120, { mark: 'extension' }), at('settings', 70)],
    component: load(() => import('../views/energy/EnergyReportView'), (m) => m.EnergyReportView),
  }),
  route('bems', { component: load(() => import('../views/energy/BemsView'), (m) => m.BemsView) }),
  route('psychrometric', {
    when: 'psychrometric',
    command: 'tools_psychrometric',
    caption: 'menu.tools_psychrometric',
    menus: [at('tools', 70), at('settings', 90)],
    component: load(() => import('../views/psychro/PsychroView'), (m) => m.PsychroView),
  }),
  route('ai-studio', {
    modes: EDIT,
    command: 'tools_ai_studio',
    caption: 'menu.tools_ai_studio',
    menus: [at('tools', 80, { mark: 'extension' })],
    component: load(() => import('../views/aistudio/AiStudioView'), (m) => m.AiStudioView),
  }),
  route('exhibit', {
    command: 'tools_exhibit',
    caption: 'menu.tools_exhibit',
    menus: [at('tools', 90, { mark: 'extension' }), at('settings', 50)],
    component: load(() => import('../views/exhibit/ExhibitView'), (m) => m.ExhibitView),
  }),
  route('power-meter', {
    modes: EDIT,
    command: 'tools_power_meter',
    caption: 'menu.tools_power_meter',
    menus: [at('tools', 100, { mark: 'extension' })],
    component: load(() => import('../views/meters/PowerMeterView'), (m) => m.PowerMeterView),
  }),
  route('peak', {
    command: 'tools_peak',
    caption: 'menu.tools_peak',
    menus: [at('tools', 110, { mark: 'extension' }), at('settings', 60)],
    component: load(() => import('../views/peak/PeakView'), (m) => m.PeakView),
  }),
  route('sites', {
    command: 'tools_sites',
    caption: 'menu.tools_sites',
    menus: [at('tools', 130, { mark: 'extension' }), at('settings', 80)],
    component: load(() => import('../views/energy/SitesView'), (m) => m.SitesView),
  }),

  // Windows of their own.
  { id: 'alarm_window', kind: 'window', title: 'menu.title.alarm_window', component: load(() => import('../views/alarms/AlarmWindow'), (m) => m.AlarmWindow) },

  // File menu.
  dialog('file_new_page', [at('file', 10)], { component: load(() => import('../views/graphic/GraphicView'), (m) => (p: ViewProps) => createElement(m.NewPageForm, { onDone: p.close })) }),
  dialog('file_open', [at('file', 20)], {
    ownFrame: true,
    size: { width: 520 },
    component: load(() => import('../views/graphic/PageImportDialog'), (m) => (p: ViewProps) => createElement(m.PageImportDialog, { onClose: p.close })),
  }),
  cmd('file_close', [at('file', 30)]),
  cmd('file_close_all', [at('file', 40)]),
  dialog('file_new_proj', [at('file', 50)], { component: load(() => import('./NewProjectForm'), (m) => m.NewProjectForm) }),
  cmd('file_open_proj', [at('file', 60)]),
  cmd('file_open_proj_new_window', [at('file', 70)]),
  cmd('file_save', [at('file', 80)]),
  cmd('file_save_all', [at('file', 90)]),
  cmd('file_save_as', [at('file', 100)]),
  // Stands for the recent projects when there are any (see menus()).
  cmd('file_recent_none', [at('file', 110)]),
  cmd('file_clear_recent_projects', [at('file', 120)]),
  cmd('file_logout', [at('file', 130), at('system', 60, { modes: MONITOR })]),
  cmd('file_exit', [at('file', 140), at('system', 70, { modes: MONITOR })]),

  // Edit menu.
  cmd('edit_undo', [at('edit', 10)]),
  cmd('edit_cut', [at('edit', 20)]),
  cmd('edit_copy', [at('edit', 30)]),
  cmd('edit_paste', [at('edit', 40)]),
  cmd('edit_delete', [at('edit', 50)]),

  // View menu.
  cmd('view_zoom_in', [at('view', 10)]),
  cmd('view_zoom_out', [at('view', 20)]),
  cmd('view_reset', [at('view', 30)]),
  dialog('view_language', [at('view', 40)], { component: load(() => import('./LanguageDialog'), (m) => m.LanguageDialog), size: { width: 360 } }),
  dialog('view_font', [at('view', 50)], { ownFrame: true, component: load(() => import('../views/settings/FontDialog'), (m) => (p: ViewProps) => createElement(m.FontDialog, { onClose: p.close })) }),

  // Tools (edit) and the read-only settings (monitoring).
  dialog('tools_tag', [at('tools', 10), at('settings', 10, { mark: 'readOnly' })], {
    ownFrame: true,
    size: { width: 1400, height: 880 },
    component: load(() => import('../views/tags/manage/TagManageDialog'), (m) => m.TagManageDialog),
  }),
  dialog('tools_comm', [at('tools', 20), at('settings', 20, { mark: 'readOnly' })], {
    ownFrame: true,
    size: { width: 1180, height: 820 },
    component: load(() => import('../views/comm/CommSettingsView'), (m) => (p: ViewProps) => createElement(m.CommSettingsView, { readOnly: p.readOnly, onClose: p.close })),
  }),
  dialog('tools_data_collection', [at('tools', 30), at('settings', 30, { mark: 'readOnly' })], {
    ownFrame: true,
    size: { width: 1200, height: 820 },
    component: load(() => import('../views/collection/CollectionDialog'), (m) => (p: ViewProps) => createElement(m.CollectionDialog, { onClose: p.close, readOnly: p.readOnly })),
  }),
  dialog('tools_logic_designer', [at('tools', 40), at('settings', 40, { mark: 'readOnly' })], {
    ownFrame: true,
    component: load(() => import('../views/logic/LogicDesigner'), (m) => m.LogicDesigner),
  }),
  dialog('tools_mobile_server', [at('tools', 50)], {
    size: { width: 1500, height: 900 },
    component: load(() => import('../views/services/MobileServerDialog'), (m) => m.MobileServerDialog),
  }),
  dialog('tools_web_server', [at('tools', 60)], { size: { width: 480 }, component: load(() => import('../views/services/WebServerDialog'), (m) => m.WebServerDialog) }),
  cmd('tools_toolbox', [at('tools', 140)]),
  dialog('tools_insert_image', [at('tools', 150)], {
    size: { width: 460 },
    component: load(() => import('../views/graphic/ImageInsertDialog'), (m) => (p: ViewProps) => createElement(m.ImageInsertDialog, { onClose: p.close })),
  }),
  dialog('tools_network_status', [at('tools', 160), at('history', 10)], {
    size: { width: 900, height: 500 },
    component: load(() => import('../views/services/NetworkStatusDialog'), (m) => m.NetworkStatusDialog),
  }),
  dialog('tools_tag_diagnostics', [at('tools', 170), at('history', 20)], {
    ownFrame: true,
    size: { width: 1180, height: 760 },
    component: load(() => import('../views/diagnostics/DiagnosticsView'), (m) => (p: ViewProps) => createElement(m.DiagnosticsView, { onClose: p.close })),
  }),
  dialog('tools_access_log', [at('tools', 180), at('history', 30)], {
    ownFrame: true,
    size: { width: 1100, height: 720 },
    component: load(() => import('../views/accounts/AccessLogDialog'), (m) => (p: ViewProps) => createElement(m.AccessLogDialog, { onClose: p.close })),
  }),
  dialog('tools_account', [at('tools', 190)], {
    right: 'admin',
    ownFrame: true,
    size: { width: 860, height: 620 },
    component: load(() => import('../views/accounts/AccountDialog'), (m) => (p: ViewProps) => createElement(m.AccountDialog, { onClose: p.close })),
  }),

  // Alarms.
  dialog('alarm_settings', [at('alarm', 10, { modes: EDIT }), at('alarm', 10, { modes: MONITOR, mark: 'readOnly' })], {
    ownFrame: true,
    size: { width: 1000, height: 700 },
    component: load(() => import('../views/alarms/AlarmSettingsDialog'), (m) => (p: ViewProps) => createElement(m.AlarmSettingsDialog, { onClose: p.close, readOnly: p.readOnly || !p.edit })),
  }),
  dialog('alarm_history', [at('alarm', 20)], {
    ownFrame: true,
    size: { width: 1200, height: 800 },
    component: load(() => import('../views/alarms/AlarmHistoryDialog'), (m) => (p: ViewProps) => createElement(m.AlarmHistoryDialog, { onClose: p.close })),
  }),

  // System.
  dialog('tools_system_settings', [at('system', 10)], {
    ownFrame: true,
    component: load(() => import('../views/settings/SystemSettingsDialog'), (m) => (p: ViewProps) => createElement(m.SystemSettingsDialog, { onClose: p.close })),
  }),
  dialog('tools_security_dashboard', [at('system', 20)], {
    ownFrame: true,
    size: { width: 1000, height: 720 },
    component: load(() => import('../views/accounts/SecurityDashboard'), (m) => (p: ViewProps) => createElement(m.SecurityDashboard, { onClose: p.close })),
  }),
  dialog('help_system_log', [at('system', 30)], { size: { width: 900, height: 640 }, component: load(() => import('../views/services/SystemLogDialog'), (m) => m.SystemLogDialog) }),
  cmd('help_backup', [at('system', 40)]),
  cmd('toggle_devtools', [at('system', 50)], { when: 'desktop' }),

  // Updates.
  dialog('help_check_update', [at('updates', 10)]),
  dialog('help_downgrade', [at('updates', 20)]),
  cmd('update_info', [at('update', 10)]),
  cmd('do_update', [at('update', 20)]),
  cmd('dismiss_update', [at('update', 30)]),

  // Help.
  dialog('help_view', [at('help', 10)], { ownFrame: true, component: load(() => import('../views/help/HelpDialog'), (m) => (p: ViewProps) => createElement(m.HelpDialog, { onClose: p.close })) }),
  dialog('help_release_notes', [at('help', 20)], { ownFrame: true, component: load(() => import('../views/help/ReleaseNotesDialog'), (m) => (p: ViewProps) => createElement(m.ReleaseNotesDialog, { onClose: p.close })) }),
  cmd('help_remote_support', [at('help', 30)]),
  dialog('help_about', [at('help', 40)], { ownFrame: true, component: load(() => import('../views/system/AboutDialog'), (m) => (p: ViewProps) => createElement(m.AboutDialog, { onClose: p.close })) }),

  // Dialogs and tools opened from views rather than from the menu bar.
  dialog('tag_browser', [], { ownFrame: true, component: load(() => import('./TagBrowserHost'), (m) => m.TagBrowserHost) }),
  dialog('tag_discovery', [], { ownFrame: true, component: load(() => import('../views/discovery/DiscoveryHost'), (m) => (p: ViewProps) => createElement(m.DiscoveryHost, { edit: p.edit, readOnly: p.readOnly, title: p.title, onClose: p.close })) }),
  dialog('tag_value_input', []),
  dialog('tag_statistics', [], {
    ownFrame: true,
    component: load(() => import('../views/tags/manage/TagStatistics'), (m) => (p: ViewProps) => createElement(m.TagStatisticsViewer, { onClose: p.close })),
  }),
  dialog('user_profile', [], {
    ownFrame: true,
    size: { width: 460 },
    component: load(() => import('../views/accounts/UserProfileDialog'), (m) => (p: ViewProps) => createElement(m.UserProfileDialog, { onClose: p.close })),
  }),
  dialog('password_change', [], {
    ownFrame: true,
    size: { width: 420 },
    component: load(() => import('../views/accounts/PasswordDialog'), (m) => (p: ViewProps) => createElement(m.PasswordDialog, { onClose: p.close })),
  }),
  dialog('database_manager', [], {
    ownFrame: true,
    size: { width: 900, height: 700 },
    component: load(() => import('../views/alarms/DatabaseManager'), (m) => (p: ViewProps) => createElement(m.DatabaseManager, { onClose: p.close })),
  }),
  dialog('mobile_server_status', [], {
    size: { width: 1100, height: 760 },
    component: load(() => import('../views/services/MobileServerStatusDialog'), (m) => m.MobileServerStatusDialog),
  }),
  dialog('connection_status', []),
  dialog('component_settings', []),
  dialog('component_status', []),
  dialog('project_edit', []),
  dialog('control_approval', [], { right: 'control' }),
  dialog('confirm', []),
  dialog('ai_assistant', [], {
    ownFrame: true,
    component: load(() => import('../views/assistant/AssistantPanel'), (m) => (p: ViewProps) => createElement(m.AssistantPanel, { onClose: p.close })),
  }),
  dialog('maintenance', [], { size: { width: 360 }, component: load(() => import('../views/services/MaintenancePanel'), (m) => m.MaintenancePanel) }),
  dialog('dashboard', []),
  dialog('web_page', []),
];

const BY_ID = new Map(VIEW_TABLE.map((e) => [e.id, e]));

export function entryOf(id: string): ViewEntry | undefined {
  return BY_ID.get(id);
}

/** The route names the router knows, in table order. */
export const ROUTE_NAMES: readonly string[] = VIEW_TABLE.filter((e) => e.kind === 'route').map((e) => e.id);

/** The route entry of a route name or alias. */
export function routeEntry(name: string): ViewEntry | undefined {
  return VIEW_TABLE.find((e) => e.kind === 'route' && (e.id === name || e.aliases?.includes(name)));
}

/** The route of a menu command, if it leads to one. */
export function routeOfCommand(id: string): string | undefined {
  return VIEW_TABLE.find((e) => e.kind === 'route' && e.command === id)?.id;
}

export const TABS: readonly ViewEntry[] = VIEW_TABLE.filter((e) => e.tab);
