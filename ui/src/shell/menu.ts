// The menu bar: which menus and items a window shows in each mode. Every
// item carries the command id that the application's dispatcher acts on.

export interface MenuItem {
  id: string;
  caption: string;
}
export interface Menu {
  caption: string;
  items: MenuItem[];
}

export interface MenuContext {
  edit: boolean;
  desktop: boolean;
  psychrometricOn: boolean;
  isAdminAccount: boolean;
  update: { current: string; latest: string } | null;
  recent?: ReadonlyArray<{ id: string; name: string }>;
}

const READ_ONLY = ' (읽기전용)';

export function menus(c: MenuContext): Menu[] {
  const out: Menu[] = [];
  if (c.edit) {
    out.push({
      caption: '파일(F)',
      items: [
        { id: 'file_new_page', caption: '새 페이지(N)' },
        { id: 'file_open', caption: '페이지 열기(O)...' },
        { id: 'file_close', caption: '닫기(E)' },
        { id: 'file_close_all', caption: '모두닫기' },
        { id: 'file_new_proj', caption: '새 프로젝트 생성(T)...' },
        { id: 'file_open_proj', caption: '현재 창에 프로젝트 열기(R)...' },
        { id: 'file_open_proj_new_window', caption: '새 창으로 프로젝트 열기(W)...' },
        { id: 'file_save', caption: '저장(S)' },
        { id: 'file_save_all', caption: '모두 저장(L)' },
        { id: 'file_save_as', caption: '다른 이름으로 저장(A)...' },
        ...(c.recent && c.recent.length > 0
          ? c.recent.flatMap((r) => [
              { id: `file_recent_project:${r.id}`, caption: `최근 프로젝트: ${r.name}` },
              { id: `file_open_new_window:${r.id}`, caption: `⧉ ${r.name}` },
            ])
          : [{ id: 'file_recent_none', caption: '최근 프로젝트 없음' }]),
        { id: 'file_clear_recent_projects', caption: '최근 목록 지우기' },
        { id: 'file_logout', caption: '로그아웃' },
        { id: 'file_exit', caption: '종료(X)' },
      ],
    });
    out.push({
      caption: '편집(E)',
      items: [
        { id: 'edit_undo', caption: '실행 취소 (Ctrl+Z)' },
        { id: 'edit_cut', caption: '잘라내기 (Ctrl+X)' },
        { id: 'edit_copy', caption: '복사 (Ctrl+C)' },
        { id: 'edit_paste', caption: '붙여넣기 (Ctrl+V)' },
        { id: 'edit_delete', caption: '삭제 (Del)' },
      ],
    });
    out.push({
      caption: '보기(V)',
      items: [
        { id: 'view_zoom_in', caption: '확대 (Ctrl+=)' },
        { id: 'view_zoom_out', caption: '축소 (Ctrl+-)' },
        { id: 'view_reset', caption: '100%' },
        { id: 'view_language', caption: '언어설정(L)...' },
        { id: 'view_font', caption: '폰트 설정(F)...' },
      ],
    });
    const tools: MenuItem[] = [
      { id: 'tools_tag', caption: '태그 관리(T)...' },
      { id: 'tools_comm', caption: '통신 설정(C)...' },
      { id: 'tools_data_collection', caption: '수집 관리(D)...' },
      { id: 'tools_logic_designer', caption: '로직설계(W)...' },
      { id: 'tools_mobile_server', caption: '모바일 서버 설정(M)...' },
      { id: 'tools_web_server', caption: '웹 서버 설정(W)...' },
    ];
    if (c.psychrometricOn) tools.push({ id: 'tools_psychrometric', caption: '공기선도 분석(P)...' });
    tools.push(
      { id: 'tools_ai_studio', caption: 'AI 시운전 도우미(A)... 확장' },
      { id: 'tools_exhibit', caption: '전시 장비 제어(E)... 확장' },
      { id: 'tools_power_meter', caption: '전력량계 등록(R)... 확장' },
      { id: 'tools_peak', caption: '피크 관리(K)... 확장' },
      { id: 'tools_energy_report', caption: '요금·절감(Y)... 확장' },
      { id: 'tools_sites', caption: '현장 비교(H)... 확장' },
      { id: 'tools_toolbox', caption: '그래픽 라이브러리(B)...' },
      { id: 'tools_insert_image', caption: '이미지 삽입(I)...' },
      { id: 'tools_network_status', caption: '네트워크 상태(N)...' },
      { id: 'tools_tag_diagnostics', caption: '실시간 신호 진단(G)...' },
      { id: 'tools_access_log', caption: '접속 이력(L)...' },
    );
    if (c.isAdminAccount) tools.push({ id: 'tools_account', caption: '계정 보안(U)...' });
    out.push({ caption: '도구(T)', items: tools });
  } else {
    const view: MenuItem[] = [
      { id: 'tools_tag', caption: `태그 관리(T)...${READ_ONLY}` },
      { id: 'tools_comm', caption: `통신 설정(C)...${READ_ONLY}` },
      { id: 'tools_data_collection', caption: `수집 관리(D)...${READ_ONLY}` },
      { id: 'tools_logic_designer', caption: `로직설계(W)...${READ_ONLY}` },
      { id: 'tools_exhibit', caption: '전시 장비 제어(E)...' },
      { id: 'tools_peak', caption: '피크 관리(K)...' },
      { id: 'tools_energy_report', caption: '요금·절감(Y)...' },
      { id: 'tools_sites', caption: '현장 비교(H)...' },
    ];
    if (c.psychrometricOn) view.push({ id: 'tools_psychrometric', caption: '공기선도 분석(P)...' });
    out.push({ caption: '설정 조회(S)', items: view });
    out.push({
      caption: '상태 이력(L)',
      items: [
        { id: 'tools_network_status', caption: '네트워크 상태(N)...' },
        { id: 'tools_tag_diagnostics', caption: '실시간 신호 진단(G)...' },
        { id: 'tools_access_log', caption: '접속 이력(L)...' },
      ],
    });
  }
  out.push({
    caption: '경보(A)',
    items: [
      { id: 'alarm_settings', caption: `경보 설정(S)...${c.edit ? '' : READ_ONLY}` },
      { id: 'alarm_history', caption: '경보 이력(H)...' },
    ],
  });
  const system: MenuItem[] = [
    { id: 'tools_system_settings', caption: '시스템 설정(S)...' },
    { id: 'tools_security_dashboard', caption: '🛡️ 보안 관제(D)...' },
    { id: 'help_system_log', caption: '시스템 로그(L)...' },
    { id: 'help_backup', caption: '프로젝트 백업(B)...' },
  ];
  if (c.desktop) system.push({ id: 'toggle_devtools', caption: '개발자 도구 (F12)' });
  if (!c.edit) system.push({ id: 'file_logout', caption: '로그아웃' }, { id: 'file_exit', caption: '종료(X)' });
  out.push({ caption: '시스템(S)', items: system });
  out.push({
    caption: '업데이트(U)',
    items: [
      { id: 'help_check_update', caption: '업데이트 확인(U)...' },
      { id: 'help_downgrade', caption: '이전 버전 복원(D)...' },
    ],
  });
  if (c.update)
    out.push({
      caption: '업데이트',
      items: [
        { id: 'update_info', caption: `현재: v${c.update.current} → 최신: v${c.update.latest}` },
        { id: 'do_update', caption: '업데이트 하기' },
        { id: 'dismiss_update', caption: '나중에' },
      ],
    });
  out.push({
    caption: '도움말(H)',
    items: [
      { id: 'help_view', caption: '도움말 보기(V)' },
      { id: 'help_release_notes', caption: '업데이트 내역(R)...' },
      { id: 'help_remote_support', caption: '원격 기술 지원(R)...' },
      { id: 'help_about', caption: '정보(A)...' },
    ],
  });
  return out;
}

/** Dialog titles of the menu commands that open a dialog. */
export const DIALOG_TITLES: Readonly<Record<string, string>> = {
  tools_tag: '태그 관리',
  tools_comm: '통신 설정',
  tools_data_collection: '데이터 수집',
  tools_logic_designer: '로직 설계',
  tools_mobile_server: '모바일 서버 설정',
  tools_web_server: '웹 서버 설정',
  tools_network_status: '네트워크 상태',
  tools_tag_diagnostics: '실시간 신호 진단',
  tools_access_log: '접속 이력',
  tools_account: '계정 보안',
  tools_system_settings: '시스템 설정',
  tools_security_dashboard: '보안 관제',
  tools_toolbox: '그래픽 라이브러리',
  tools_insert_image: '이미지 삽입',
  alarm_settings: '경보 설정',
  alarm_history: '경보 이력',
  help_system_log: '시스템 로그',
  help_check_update: '업데이트',
  help_release_notes: '업데이트 내역',
  help_view: '도움말',
  help_about: '정보',
  view_language: '언어설정',
  view_font: '폰트 설정',
  file_new_page: '화면 추가',
  file_open: '페이지 열기',
  file_new_proj: '새 프로젝트 생성',
  tag_browser: '태그 선택',
};

/** Menu commands that move to a route. */
export const ROUTE_COMMANDS: Readonly<Record<string, string>> = {
  tools_ai_studio: 'ai-studio',
  tools_exhibit: 'exhibit',
  tools_power_meter: 'power-meter',
  tools_peak: 'peak',
  tools_energy_report: 'energy-report',
  tools_sites: 'sites',
  tools_psychrometric: 'psychrometric',
};
