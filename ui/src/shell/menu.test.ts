import { afterEach, describe, expect, it } from 'vitest';
import { useLangStore } from '../messages';
import { DIALOG_TITLES, ROUTE_COMMANDS, menus, type MenuContext } from './menu';

const ctx = (o: Partial<MenuContext>): MenuContext => ({
  edit: false,
  desktop: false,
  psychrometricOn: false,
  isAdminAccount: true,
  update: null,
  ...o,
});
const captions = (c: MenuContext) => menus(c).map((m) => m.caption);
const ids = (c: MenuContext) => menus(c).flatMap((m) => m.items.map((i) => i.id));
const menu = (c: MenuContext, caption: string) => menus(c).find((m) => m.caption === caption)!;
const itemIds = (c: MenuContext, caption: string) => menu(c, caption).items.map((i) => i.id);

afterEach(() => useLangStore.setState({ lang: 'ko' }));

describe('menu bar', () => {
  it('shows the edit menus in edit mode and the viewing menus in monitoring', () => {
    expect(captions(ctx({ edit: true }))).toEqual(['파일(F)', '편집(E)', '보기(V)', '도구(T)', '경보(A)', '시스템(S)', '업데이트(U)', '도움말(H)']);
    expect(captions(ctx({}))).toEqual(['설정 조회(S)', '상태 이력(L)', '경보(A)', '시스템(S)', '업데이트(U)', '도움말(H)']);
  });

  it('lists the items of each menu in order', () => {
    const all = ctx({ edit: true, desktop: true, psychrometricOn: true });
    expect(itemIds(all, '도구(T)')).toEqual([
      'tools_tag', 'tools_comm', 'tools_data_collection', 'tools_logic_designer', 'tools_mobile_server', 'tools_web_server',
      'tools_psychrometric', 'tools_ai_studio', 'tools_exhibit', 'tools_power_meter', 'tools_peak', 'tools_energy_report',
      'tools_sites', 'tools_toolbox', 'tools_insert_image', 'tools_network_status', 'tools_tag_diagnostics', 'tools_access_log',
      'tools_account',
    ]);
    const mon = ctx({ desktop: true, psychrometricOn: true });
    expect(itemIds(mon, '설정 조회(S)')).toEqual([
      'tools_tag', 'tools_comm', 'tools_data_collection', 'tools_logic_designer', 'tools_exhibit', 'tools_peak',
      'tools_energy_report', 'tools_sites', 'tools_psychrometric',
    ]);
    expect(itemIds(mon, '상태 이력(L)')).toEqual(['tools_network_status', 'tools_tag_diagnostics', 'tools_access_log']);
    expect(itemIds(all, '시스템(S)')).toEqual(['tools_system_settings', 'tools_security_dashboard', 'help_system_log', 'help_backup', 'toggle_devtools']);
    expect(itemIds(mon, '시스템(S)')).toEqual([
      'tools_system_settings', 'tools_security_dashboard', 'help_system_log', 'help_backup', 'toggle_devtools', 'file_logout', 'file_exit',
    ]);
    expect(itemIds(all, '업데이트(U)')).toEqual(['help_check_update', 'help_downgrade']);
    expect(itemIds(all, '도움말(H)')).toEqual(['help_view', 'help_release_notes', 'help_remote_support', 'help_about']);
    expect(itemIds(all, '보기(V)')).toEqual(['view_zoom_in', 'view_zoom_out', 'view_reset', 'view_language', 'view_font']);
    expect(itemIds(all, '편집(E)')).toEqual(['edit_undo', 'edit_cut', 'edit_copy', 'edit_paste', 'edit_delete']);
  });

  it('marks read-only dialogs in monitoring and the extension routes in the editor', () => {
    const mon = menu(ctx({}), '설정 조회(S)').items;
    expect(mon.slice(0, 5).map((i) => i.caption)).toEqual([
      '태그 관리(T)... (읽기전용)', '통신 설정(C)... (읽기전용)', '수집 관리(D)... (읽기전용)', '로직설계(W)... (읽기전용)', '전시 장비 제어(E)...',
    ]);
    expect(menu(ctx({}), '경보(A)').items.map((i) => i.caption)).toEqual(['경보 설정(S)... (읽기전용)', '경보 이력(H)...']);
    expect(menu(ctx({ edit: true }), '경보(A)').items.map((i) => i.caption)).toEqual(['경보 설정(S)...', '경보 이력(H)...']);
    const tools = menu(ctx({ edit: true }), '도구(T)').items;
    expect(tools.find((i) => i.id === 'tools_ai_studio')!.caption).toBe('AI 시운전 도우미(A)... 확장');
    expect(tools.find((i) => i.id === 'tools_tag')!.caption).toBe('태그 관리(T)...');
  });

  // What the window, account or program state decides.
  it.each<[string, Partial<MenuContext>, string, boolean]>([
    ['account security for the administrator', { edit: true }, 'tools_account', true],
    ['no account security for others', { edit: true, isAdminAccount: false }, 'tools_account', false],
    ['no account security in monitoring', {}, 'tools_account', false],
    ['psychrometric while on (edit)', { edit: true, psychrometricOn: true }, 'tools_psychrometric', true],
    ['no psychrometric while off (edit)', { edit: true }, 'tools_psychrometric', false],
    ['psychrometric while on (monitoring)', { psychrometricOn: true }, 'tools_psychrometric', true],
    ['no psychrometric while off (monitoring)', {}, 'tools_psychrometric', false],
    ['developer tools in the desktop program', { desktop: true }, 'toggle_devtools', true],
    ['no developer tools in a browser', { edit: true }, 'toggle_devtools', false],
    ['no edit-only routes in monitoring', {}, 'tools_ai_studio', false],
    ['no power meters in monitoring', {}, 'tools_power_meter', false],
    ['sign-out under 시스템 in monitoring', {}, 'file_logout', true],
    ['no update items without a known update', { edit: true }, 'do_update', false],
    ['update items with a known update', { update: { current: '1.2.339', latest: '1.2.340' } }, 'do_update', true],
  ])('%s', (_what, c, id, shown) => {
    expect(ids(ctx(c)).includes(id)).toBe(shown);
  });

  it('the update menu names both versions when an update is known', () => {
    const m = menu(ctx({ update: { current: '1.2.339', latest: '1.2.340' } }), '업데이트');
    expect(m.items.map((i) => i.caption)).toEqual(['현재: v1.2.339 → 최신: v1.2.340', '업데이트 하기', '나중에']);
    expect(captions(ctx({}))).not.toContain('업데이트');
  });

  it('lists the recent projects, or says there are none', () => {
    expect(ids(ctx({ edit: true }))).toContain('file_recent_none');
    const withRecent = menu(ctx({ edit: true, recent: [{ id: 'p1', name: 'A' }] }), '파일(F)').items;
    expect(withRecent.map((i) => i.id)).toEqual(expect.arrayContaining(['file_recent_project:p1', 'file_open_new_window:p1']));
    expect(withRecent.find((i) => i.id === 'file_recent_project:p1')!.caption).toBe('최근 프로젝트: A');
    expect(withRecent.map((i) => i.id)).not.toContain('file_recent_none');
  });

  it('captions follow the chosen language at once', () => {
    useLangStore.setState({ lang: 'en' });
    expect(captions(ctx({}))).toEqual(['Settings(S)', 'Status(L)', 'Alarms(A)', 'System(S)', 'Updates(U)', 'Help(H)']);
    expect(menu(ctx({}), 'Settings(S)').items[0].caption).toBe('Tag management(T)... (read-only)');
  });

  it('every dialog or route command of the menus is handled', () => {
    const handled = new Set([
      ...Object.keys(DIALOG_TITLES),
      ...Object.keys(ROUTE_COMMANDS),
      'file_close', 'file_close_all', 'file_open_proj', 'file_open_proj_new_window', 'file_save',
      'file_save_all', 'file_save_as', 'file_clear_recent_projects', 'file_logout', 'file_exit',
      'edit_undo', 'edit_cut', 'edit_copy', 'edit_paste', 'edit_delete', 'view_zoom_in', 'view_zoom_out', 'view_reset',
      'toggle_devtools', 'file_recent_none', 'help_backup', 'help_remote_support', 'update_info', 'do_update', 'dismiss_update', 'tools_toolbox',
    ]);
    const all = [...ids(ctx({ edit: true, desktop: true, psychrometricOn: true, update: { current: 'a', latest: 'b' } })), ...ids(ctx({}))];
    expect(all.filter((i) => !handled.has(i))).toEqual([]);
    expect(ROUTE_COMMANDS).toMatchObject({ tools_ai_studio: 'ai-studio', tools_energy_report: 'energy-report', tools_psychrometric: 'psychrometric' });
  });
});
