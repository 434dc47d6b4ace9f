import { describe, expect, it } from 'vitest';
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

describe('menu bar', () => {
  it('shows the edit menus in edit mode and the viewing menus in monitoring', () => {
    expect(captions(ctx({ edit: true }))).toEqual(['파일(F)', '편집(E)', '보기(V)', '도구(T)', '경보(A)', '시스템(S)', '업데이트(U)', '도움말(H)']);
    expect(captions(ctx({}))).toEqual(['설정 조회(S)', '상태 이력(L)', '경보(A)', '시스템(S)', '업데이트(U)', '도움말(H)']);
  });

  it('marks read-only dialogs in monitoring and offers sign-out under 시스템', () => {
    const m = menus(ctx({}));
    expect(m[0].items[0].caption).toBe('태그 관리(T)... (읽기전용)');
    expect(m.find((x) => x.caption === '경보(A)')!.items[0].caption).toBe('경보 설정(S)... (읽기전용)');
    expect(ids(ctx({}))).toContain('file_logout');
  });

  it('hides what the window or account may not have', () => {
    expect(ids(ctx({ edit: true, isAdminAccount: false }))).not.toContain('tools_account');
    expect(ids(ctx({ edit: true }))).not.toContain('toggle_devtools');
    expect(ids(ctx({ edit: true, desktop: true }))).toContain('toggle_devtools');
    expect(ids(ctx({ edit: true }))).not.toContain('tools_psychrometric');
    expect(ids(ctx({ edit: true, psychrometricOn: true }))).toContain('tools_psychrometric');
    expect(captions(ctx({ update: { current: '1.2.339', latest: '1.2.340' } }))).toContain('업데이트');
  });

  it('lists the recent projects, or says there are none', () => {
    expect(ids(ctx({ edit: true }))).toContain('file_recent_none');
    const withRecent = ids(ctx({ edit: true, recent: [{ id: 'p1', name: 'A' }] }));
    expect(withRecent).toEqual(expect.arrayContaining(['file_recent_project:p1', 'file_open_new_window:p1']));
    expect(withRecent).not.toContain('file_recent_none');
  });

  it('every dialog or route command of the menus is handled', () => {
    const handled = new Set([
      ...Object.keys(DIALOG_TITLES),
      ...Object.keys(ROUTE_COMMANDS),
      'file_close', 'file_close_all', 'file_new_proj', 'file_open_proj', 'file_open_proj_new_window', 'file_save',
      'file_save_all', 'file_save_as', 'file_clear_recent_projects', 'file_logout', 'file_exit',
      'edit_undo', 'edit_cut', 'edit_copy', 'edit_paste', 'edit_delete', 'view_zoom_in', 'view_zoom_out', 'view_reset',
      'toggle_devtools', 'file_recent_none', 'help_backup', 'help_downgrade', 'help_remote_support', 'update_info', 'do_update', 'dismiss_update',
    ]);
    const all = [...ids(ctx({ edit: true, desktop: true, psychrometricOn: true, update: { current: 'a', latest: 'b' } })), ...ids(ctx({}))];
    expect(all.filter((i) => !handled.has(i))).toEqual([]);
  });
});
