// Texts of the help dialog and the release notes.
import { area } from './table';
import { registerMessages } from './index';

export const help = registerMessages(area(
  {
    'help.contents': '목차',
    'help.close': '닫기',
    'help.enlarge': '크게 보기',
    'help.overview.title': '화면 구성',
    'help.overview.body':
      '위쪽 메뉴 막대에서 모든 기능을 엽니다. 편집 모드에서는 파일·편집·보기·도구 메뉴가, 감시 모드에서는 설정 조회·상태 이력 메뉴가 보입니다. 탭 "통합 감시", "트렌드 보기", "운전 스케줄", "출력일보"로 화면을 바꾸고, 왼쪽 목록에서 감시 페이지를 고릅니다. 아래쪽 줄은 SCADA 서버, 데이터베이스, 통신 서버, 경보 서버의 상태를 보여 줍니다. 오른쪽 위의 사용자 이름을 누르면 사용자 정보와 비밀번호 변경이 열립니다.',
    'help.comm.title': '통신 설정',
    'help.comm.body':
      '편집 모드의 도구(T) → 통신 설정(C)...에서 Modbus TCP/IP, Modbus RTU, BACnet/IP, HTTP(SSE & POST) 연결을 켜고 장치를 등록합니다. "연결 테스트"로 장치가 응답하는지 확인한 뒤 "저장 후 닫기"를 누르세요. 감시 모드에서는 설정 조회(S) 메뉴에서 읽기 전용으로 볼 수 있습니다.',
    'help.page.title': '감시 페이지 만들기',
    'help.page.body':
      '파일(F) → 새 페이지(N)에서 빈 페이지, 화면 스타일, 설치된 템플릿 중 하나를 고르고 이름을 넣어 "추가"를 누릅니다. 기준 접두사와 치환 대상 목록을 넣으면 같은 그림을 다른 설비에 다시 쓸 수 있습니다. 저장해 둔 페이지 파일(.sgx)은 파일(F) → 페이지 열기(O)...로 가져옵니다.',
    'help.component.title': '구성요소 설정',
    'help.component.body':
      '편집 모드에서 왼쪽 팔레트의 항목을 누른 뒤 캔버스를 누르면 구성요소가 놓입니다. 캔버스의 구성요소를 누르면 오른쪽에 설정이 열리며, "태그" 탭에서 값 태그와 상태 태그를 연결하고 "동작", "스타일" 탭에서 누를 때의 동작과 모양을 정합니다. "저장"을 눌러야 반영됩니다.',
    'help.alarm.title': '경보 설정',
    'help.alarm.body':
      '경보(A) → 경보 설정(S)...에서 "추가"로 경보를 만들고 태그, 조건, 기준값, 심각도, 유지 시간, 경보 메시지와 소리를 정합니다. 경보 목록은 CSV로 내보내고 불러올 수 있습니다. 발생한 경보는 아래쪽 실시간 경보 줄과 경보(A) → 경보 이력(H)...에서 확인합니다.',
    'help.trend.title': '트렌드',
    'help.trend.body':
      '"트렌드 보기" 탭에서 "차트 추가" 또는 "모델 선택"으로 태그를 더하고 기간(1시간, 1일, 1개월, 올해, 사용자 지정)을 고릅니다. "표 데이터 (출력일보)"로 바꿔 볼 수 있고 "CSV 다운로드"로 내려받습니다.',
    'help.keys.title': '마우스와 키보드',
    'help.keys.body': '그래픽 화면과 편집 모드에서 다음 조작을 쓸 수 있습니다.',
    'help.keys.leftClick': '왼쪽 클릭',
    'help.keys.leftClick.does': '구성요소 선택, 감시 모드에서는 설비 제어',
    'help.keys.rightClick': '오른쪽 클릭',
    'help.keys.rightClick.does': '화면 이동 또는 상황에 맞는 메뉴 열기',
    'help.keys.wheel': '마우스 휠',
    'help.keys.wheel.does': '확대와 축소',
    'help.keys.copy.does': '복사와 붙여넣기',
    'help.keys.undo.does': '실행 취소',
    'help.keys.delete.does': '선택한 구성요소 삭제',
    'help.keys.escape.does': '열린 창 닫기',
    'help.security.title': '계정과 보안',
    'help.security.body':
      '시스템(S) → 🛡️ 보안 관제(D)...는 이 PC의 프로그램이 쓰는 CPU와 메모리, 설치된 실행 파일의 SHA-256 해시, 최근 제어 기록을 보여 줍니다. 계정은 도구(T) → 계정 보안(U)...(최고 관리자만)에서, 로그인 기록과 제어 기록은 접속 이력(L)...에서 봅니다.',
    'help.rn.current': '현재 버전 v{}',
    'help.rn.new': '새 기능',
    'help.rn.limits': '알려진 제한',
    'help.rn.new.1': 'Linux용 데스크톱 프로그램(ombrel)과 통신 서버(ombrel-service)',
    'help.rn.new.2': '보안 관제: 프로그램의 CPU·메모리 사용량과 설치된 실행 파일의 SHA-256 해시',
    'help.rn.new.3': '파일(F) → 페이지 열기(O)...로 페이지 파일(.sgx) 가져오기',
    'help.rn.new.4': '사용자 정보: 역할, 권한, 로그인 기록과 비밀번호 변경',
    'help.rn.new.5': '화면 사진이 있는 도움말과 업데이트 내역',
    'help.rn.limit.1': '원격 기술 지원은 Windows 프로그램이라 이 플랫폼에서는 쓸 수 없습니다.',
    'help.rn.limit.2': 'AI 시운전 도우미는 이전 형식의 .xls 파일을 읽지 않습니다. .xlsx로 저장해 주세요.',
    'help.rn.limit.3': '로직 설계는 별도 창으로만 열립니다.',
  },
  {
    'help.contents': 'Contents',
    'help.close': 'Close',
    'help.enlarge': 'Enlarge',
    'help.overview.title': 'The screen',
    'help.overview.body':
      'Every function opens from the menu bar at the top. Edit mode shows the File, Edit, View and Tools menus; monitoring shows the settings and status history menus. The tabs "Overview", "Trends", "Schedules" and "Daily report" switch the view, and the list on the left picks a monitoring page. The bar at the bottom shows the state of the SCADA server, the database, the communication server and the alarm server. The user name at the top right opens the user profile and the password change.',
    'help.comm.title': 'Communication settings',
    'help.comm.body':
      'In edit mode, Tools(T) → Communication settings(C)... turns on Modbus TCP/IP, Modbus RTU, BACnet/IP and HTTP (SSE & POST) links and registers the devices. Check with the connection test that a device answers, then press "Save and close". In monitoring the settings menu shows them read-only.',
    'help.page.title': 'Making a monitoring page',
    'help.page.body':
      'File(F) → New page(N) offers an empty page, the screen styles and the installed templates; give a name and press "Add". A base prefix and a list of prefixes to replace let one drawing serve other equipment. Page files (.sgx) saved earlier come in through File(F) → Open page(O)....',
    'help.component.title': 'Component settings',
    'help.component.body':
      'In edit mode, press an item of the palette on the left and then the canvas to place a component. Pressing a component on the canvas opens its settings on the right: the "Tags" tab binds its value and state tags, the "Action" and "Style" tabs set what a press does and how it looks. Press "Save" to keep the change.',
    'help.alarm.title': 'Alarm settings',
    'help.alarm.body':
      'Alarm(A) → Alarm settings(S)...: "Add" makes an alarm; set its tag, condition, limit, severity, hold time, message and sound. The alarm list can be exported to and imported from CSV. Raised alarms show in the live alarm bar at the bottom and in Alarm(A) → Alarm history(H)....',
    'help.trend.title': 'Trend',
    'help.trend.body':
      'On the "Trend" tab, "Add chart" or "Choose model" adds tags; pick the period (1 hour, 1 day, 1 month, this year or a custom range). The table view shows the same data, and "CSV download" saves it.',
    'help.keys.title': 'Mouse and keyboard',
    'help.keys.body': 'On the graphic screen and in edit mode:',
    'help.keys.leftClick': 'Left click',
    'help.keys.leftClick.does': 'Select a component; in monitoring, control the equipment',
    'help.keys.rightClick': 'Right click',
    'help.keys.rightClick.does': 'Move the view or open the context menu',
    'help.keys.wheel': 'Mouse wheel',
    'help.keys.wheel.does': 'Zoom in and out',
    'help.keys.copy.does': 'Copy and paste',
    'help.keys.undo.does': 'Undo',
    'help.keys.delete.does': 'Delete the selected components',
    'help.keys.escape.does': 'Close the open dialog',
    'help.security.title': 'Accounts and security',
    'help.security.body':
      'System(S) → 🛡️ Security dashboard(D)... shows the processor and memory use of the program on this PC, the SHA-256 hashes of the installed program files and the recent control entries. Accounts are managed in Tools(T) → Account security(U)... (built-in administrator only); sign-ins and control entries are in Access log(L)....',
    'help.rn.current': 'Current version v{}',
    'help.rn.new': 'New',
    'help.rn.limits': 'Known limits',
    'help.rn.new.1': 'The desktop program (ombrel) and the communication server (ombrel-service) for Linux',
    'help.rn.new.2': 'Security dashboard: the program\'s processor and memory use and the SHA-256 hashes of the installed program files',
    'help.rn.new.3': 'File(F) → Open page(O)... imports page files (.sgx)',
    'help.rn.new.4': 'User profile: role, rights, sign-ins and the password change',
    'help.rn.new.5': 'Help with screenshots, and these release notes',
    'help.rn.limit.1': 'Remote support is a Windows program and is not available on this platform.',
    'help.rn.limit.2': 'The AI studio does not read old .xls workbooks; save them as .xlsx.',
    'help.rn.limit.3': 'The logic designer opens as its own window only.',
  },
));
