// The built-in library of ready-made sheets. Every block is of a type the
// server's logic engine runs (an interlock is built from a gate and a
// switch, a low alarm from a comparison, for that reason), every point's
// tag is left empty for the user to map, and every writable point carries
// its `in1` default so the engine follows the wire into it.
import { BY_TYPE } from './catalogue';
import type { IdSource, LogicNode, LogicWire, Sheet } from './sheet';

export type LibraryCategory = '환기/공조' | '펌프/모터' | '안전/인터록' | '알람/경보';

interface StoredNode {
  id: string;
  type: string;
  label: string;
  x?: number;
  y?: number;
  offsetX?: number;
  offsetY?: number;
  description?: string;
  config: Record<string, unknown>;
}
interface StoredWire {
  id?: string;
  fromNode: string;
  fromPin: string;
  toNode: string;
  toPin: string;
}

export interface LibraryEntry {
  id: string;
  name: string;
  category: LibraryCategory;
  icon: string;
  description: string;
  nodes: StoredNode[];
  connections: StoredWire[];
}

export const LIBRARY_CATEGORIES: readonly LibraryCategory[] = ['환기/공조', '펌프/모터', '안전/인터록', '알람/경보'];

const point = (type: string, config: Record<string, unknown> = {}) => {
  const writable = ['AnalogWritable', 'DigitalWritable', 'AnalogVirtual', 'DigitalVirtual'].includes(type);
  return { tagId: '', ...(writable ? { in1: 0 } : {}), ...config };
};
/** A block at an absolute position. */
const at = (id: string, type: string, label: string, x: number, y: number, config: Record<string, unknown> = {}, description?: string): StoredNode => ({
  id,
  type,
  label,
  x,
  y,
  ...(description ? { description } : {}),
  config: BY_TYPE.get(type)?.category === 'IO' ? point(type, config) : config,
});
/** A block at an offset from the insertion point. */
const off = (id: string, type: string, label: string, offsetX: number, offsetY: number, config: Record<string, unknown> = {}, description?: string): StoredNode => {
  const { x, y, ...rest } = at(id, type, label, 0, 0, config, description);
  void x;
  void y;
  return { ...rest, offsetX, offsetY };
};
const wire = (fromNode: string, fromPin: string, toNode: string, toPin: string, id?: string): StoredWire => ({ ...(id ? { id } : {}), fromNode, fromPin, toNode, toPin });

export const LIBRARY: readonly LibraryEntry[] = [
  {
    id: 'co_ventilation',
    name: 'CO 자동 환기 로직',
    category: '환기/공조',
    icon: '🌬️',
    description: '30ppm ON / 25ppm OFF 래치(Latch) 제어 환기팬 템플릿',
    nodes: [
      at('co_s1', 'NumericPoint', 'CO 센서 1', 60, 120, { unit: 'ppm' }),
      at('co_s2', 'NumericPoint', 'CO 센서 2', 60, 220, { unit: 'ppm' }),
      at('co_s3', 'NumericPoint', 'CO 센서 3', 60, 320, { unit: 'ppm' }),
      at('co_max1', 'Max', 'Max (1,2)', 300, 160),
      at('co_max2', 'Max', 'Max (전체)', 520, 240),
      at('co_high', 'HighAlarm', 'CO 30ppm 이상', 760, 160, { limit: 30 }),
      at('co_low', 'Compare', 'CO 25ppm 미만', 760, 320, { in2: 25 }),
      at('co_latch', 'SR_Latch', '환기 래치', 1000, 220),
      at('co_supply', 'DigitalWritable', '급기팬 기동', 1240, 160),
      at('co_exhaust', 'DigitalWritable', '배기팬 기동', 1240, 300),
      at('co_note', 'Comment', '설명', 60, 40, {}, '세 CO 센서의 최대값이 30ppm 이상이면 급기·배기팬을 켜고, 25ppm 미만으로 내려가면 끕니다.'),
    ],
    connections: [
      wire('co_s1', 'out', 'co_max1', 'in1', 'co_c1'),
      wire('co_s2', 'out', 'co_max1', 'in2', 'co_c2'),
      wire('co_max1', 'out', 'co_max2', 'in1', 'co_c3'),
      wire('co_s3', 'out', 'co_max2', 'in2', 'co_c4'),
      wire('co_max2', 'out', 'co_high', 'PV', 'co_c5'),
      wire('co_max2', 'out', 'co_low', 'in1', 'co_c6'),
      wire('co_high', 'alarm', 'co_latch', 'set', 'co_c7'),
      wire('co_low', 'lt', 'co_latch', 'reset', 'co_c8'),
      wire('co_latch', 'Q', 'co_supply', 'in1', 'co_c9'),
      wire('co_latch', 'Q', 'co_exhaust', 'in1', 'co_c10'),
    ],
  },
  {
    id: 'chiller_staging',
    name: '냉동기 대수 제어 로직',
    category: '환기/공조',
    icon: '❄️',
    description: '운전 허가 중 부하율에 따라 냉동기를 1→2→3호기 순으로 단계 기동 (2·3호기는 지연 후)',
    nodes: [
      at('ch_load', 'NumericPoint', '냉동 부하율', 60, 220, { unit: '%' }),
      at('ch_permit', 'BooleanPoint', '냉동기 운전 허가', 60, 120),
      at('ch_stages', 'Constant', '운전 대수', 60, 324, { value: 3 }),
      at('ch_diff', 'Constant', '단 전환 편차 (%)', 60, 440, { value: 10 }),
      at('ch_gate', 'Switch', '허가 중 부하', 300, 120),
      at('ch_seq', 'SeqOnOff', '대수 제어', 540, 300),
      at('ch_t2', 'Timer', '2호기 기동 지연', 780, 324, { delay: 300 }),
      at('ch_t3', 'Timer', '3호기 기동 지연', 780, 440, { delay: 300 }),
      at('ch_do1', 'DigitalWritable', '냉동기 1호기 기동', 780, 200),
      at('ch_do2', 'DigitalWritable', '냉동기 2호기 기동', 1020, 324),
      at('ch_do3', 'DigitalWritable', '냉동기 3호기 기동', 1020, 440),
      at('ch_note', 'Comment', '설명', 60, 40, {}, '부하가 단마다 (100 ÷ 운전 대수)% + 편차를 넘으면 한 대씩 늘리고, 내려가면 줄입니다. 2·3호기는 5분 지연 기동.'),
    ],
    connections: [
      wire('ch_permit', 'out', 'ch_gate', 'cond', 'ch_c1'),
      wire('ch_load', 'out', 'ch_gate', 'true', 'ch_c2'),
      wire('ch_gate', 'out', 'ch_seq', 'load', 'ch_c3'),
      wire('ch_stages', 'out', 'ch_seq', 'stages', 'ch_c4'),
      wire('ch_diff', 'out', 'ch_seq', 'diff', 'ch_c5'),
      wire('ch_seq', 's1', 'ch_do1', 'in1', 'ch_c6'),
      wire('ch_seq', 's2', 'ch_t2', 'enable', 'ch_c7'),
      wire('ch_seq', 's3', 'ch_t3', 'enable', 'ch_c8'),
      wire('ch_t2', 'out', 'ch_do2', 'in1', 'ch_c9'),
      wire('ch_t3', 'out', 'ch_do3', 'in1', 'ch_c10'),
    ],
  },
  {
    id: 'ahu_damper_pid',
    name: '공조기 댐퍼 PID 제어',
    category: '환기/공조',
    icon: '🌀',
    description: '급기 온도를 설정값에 맞추도록 외기 댐퍼 개도를 PID 제어 (정지 시 닫힘)',
    nodes: [
      at('ahu_pv', 'NumericPoint', '급기 온도', 40, 220, { unit: '℃' }),
      at('ahu_sp', 'NumericPoint', '급기 설정 온도 (SV)', 60, 320, { unit: '℃' }),
      at('ahu_kp', 'Constant', 'Kp', 40, 420, { value: 2 }),
      at('ahu_ki', 'Constant', 'Ki', 20, 500, { value: 0.1 }),
      at('ahu_kd', 'Constant', 'Kd', 60, 580, { value: 0 }),
      at('ahu_pid', 'PID', '댐퍼 PID', 320, 280),
      at('ahu_run', 'BooleanPoint', '공조기 운전 상태', 300, 540),
      at('ahu_zero', 'Constant', '정지 시 개도', 320, 660, { value: 0 }),
      at('ahu_sw', 'Switch', '운전 중에만 제어', 580, 380),
      at('ahu_damper', 'AnalogWritable', '외기 댐퍼 개도', 820, 380),
      at('ahu_hi', 'HighAlarm', '급기 고온', 320, 100, { limit: 35 }),
      at('ahu_hi_out', 'DigitalVirtual', '급기 고온 경보', 580, 100),
      at('ahu_ra', 'NumericPoint', '환기 온도', 820, 220, { unit: '℃' }),
      at('ahu_diff', 'Subtract', '환기-급기 차', 1060, 220),
      at('ahu_diff_out', 'AnalogVirtual', '온도차', 1300, 220),
      at('ahu_note', 'Comment', '설명', 60, 20, {}, 'PID 출력(0~100%)을 운전 중에만 댐퍼로 보내고, 정지 시 0%로 닫습니다.'),
    ],
    connections: [
      wire('ahu_sp', 'out', 'ahu_pid', 'SP', 'ahu_c1'),
      wire('ahu_pv', 'out', 'ahu_pid', 'PV', 'ahu_c2'),
      wire('ahu_kp', 'out', 'ahu_pid', 'Kp', 'ahu_c3'),
      wire('ahu_ki', 'out', 'ahu_pid', 'Ki', 'ahu_c4'),
      wire('ahu_kd', 'out', 'ahu_pid', 'Kd', 'ahu_c5'),
      wire('ahu_run', 'out', 'ahu_sw', 'cond', 'ahu_c6'),
      wire('ahu_pid', 'CV', 'ahu_sw', 'true', 'ahu_c7'),
      wire('ahu_zero', 'out', 'ahu_sw', 'false', 'ahu_c8'),
      wire('ahu_sw', 'out', 'ahu_damper', 'in1', 'ahu_c9'),
      wire('ahu_pv', 'out', 'ahu_hi', 'PV', 'ahu_c10'),
      wire('ahu_hi', 'alarm', 'ahu_hi_out', 'in1', 'ahu_c11'),
      wire('ahu_ra', 'out', 'ahu_diff', 'in1', 'ahu_c12'),
      wire('ahu_pv', 'out', 'ahu_diff', 'in2', 'ahu_c13'),
      wire('ahu_diff', 'out', 'ahu_diff_out', 'in1', 'ahu_c14'),
    ],
  },
  {
    id: 'dhw_tcv_pid',
    name: '급탕 TCV 밸브 PID 제어',
    category: '환기/공조',
    icon: '♨️',
    description: '급탕 온도를 설정값에 맞추도록 TCV 밸브를 PID 제어 (Kp=3, Ki=0.3, Kd=0.05)',
    nodes: [
      at('dhw_pv', 'NumericPoint', '급탕 온도', 40, 220, { unit: '℃' }),
      at('dhw_sp', 'NumericPoint', '급탕 설정 온도 (SV)', 60, 320, { unit: '℃' }),
      at('dhw_kp', 'Constant', 'Kp', 40, 420, { value: 3 }),
      at('dhw_ki', 'Constant', 'Ki', 80, 500, { value: 0.3 }),
      at('dhw_kd', 'Constant', 'Kd', 60, 580, { value: 0.05 }),
      at('dhw_pid', 'PID', 'TCV PID', 340, 280),
      at('dhw_run', 'BooleanPoint', '급탕 순환펌프 운전', 300, 540),
      at('dhw_zero', 'Constant', '정지 시 개도', 320, 660, { value: 0 }),
      at('dhw_sw', 'Switch', '운전 중에만 제어', 600, 380),
      at('dhw_tcv', 'AnalogWritable', 'TCV 밸브 개도', 820, 380),
      at('dhw_hi', 'HighAlarm', '급탕 과열', 320, 100, { limit: 70 }),
      at('dhw_hi_out', 'DigitalVirtual', '급탕 과열 경보', 580, 100),
      at('dhw_lo', 'Compare', '급탕 저온', 320, 760, { in2: 45 }),
      at('dhw_lo_and', 'AND', '운전 중 저온', 580, 808),
      at('dhw_lo_delay', 'Timer', '저온 지연', 820, 808, { delay: 600 }),
      at('dhw_lo_out', 'DigitalVirtual', '급탕 저온 경보', 1060, 808),
      at('dhw_err', 'AnalogVirtual', 'PID 편차', 580, 220),
      at('dhw_note', 'Comment', '설명', 60, 20, {}, '💡 급탕 TCV 밸브 제어 예시: Kp=3, Ki=0.3, Kd=0.05. 순환펌프 정지 시 밸브를 닫습니다.'),
      at('dhw_tip', 'Comment', '설정 팁', 1060, 380, {}, '온도가 출렁이면 Kp를 낮추고, 설정값에 못 미친 채 머물면 Ki를 조금 높이세요.'),
    ],
    connections: [
      wire('dhw_sp', 'out', 'dhw_pid', 'SP', 'dhw_c1'),
      wire('dhw_pv', 'out', 'dhw_pid', 'PV', 'dhw_c2'),
      wire('dhw_kp', 'out', 'dhw_pid', 'Kp', 'dhw_c3'),
      wire('dhw_ki', 'out', 'dhw_pid', 'Ki', 'dhw_c4'),
      wire('dhw_kd', 'out', 'dhw_pid', 'Kd', 'dhw_c5'),
      wire('dhw_run', 'out', 'dhw_sw', 'cond', 'dhw_c6'),
      wire('dhw_pid', 'CV', 'dhw_sw', 'true', 'dhw_c7'),
      wire('dhw_zero', 'out', 'dhw_sw', 'false', 'dhw_c8'),
      wire('dhw_sw', 'out', 'dhw_tcv', 'in1', 'dhw_c9'),
      wire('dhw_pv', 'out', 'dhw_hi', 'PV', 'dhw_c10'),
      wire('dhw_hi', 'alarm', 'dhw_hi_out', 'in1', 'dhw_c11'),
      wire('dhw_pv', 'out', 'dhw_lo', 'in1', 'dhw_c12'),
      wire('dhw_lo', 'lt', 'dhw_lo_and', 'in1', 'dhw_c13'),
      wire('dhw_run', 'out', 'dhw_lo_and', 'in2', 'dhw_c14'),
      wire('dhw_lo_and', 'out', 'dhw_lo_delay', 'enable', 'dhw_c15'),
      wire('dhw_lo_delay', 'out', 'dhw_lo_out', 'in1', 'dhw_c16'),
      wire('dhw_pid', 'err', 'dhw_err', 'in1', 'dhw_c17'),
    ],
  },
  {
    id: 'pump3_initial_alter',
    name: '펌프 3대 초기기동+교대',
    category: '펌프/모터',
    icon: '🔄',
    description: '기동 명령 시 차례의 펌프를 기동하고, 교대 신호마다 다음 펌프로 넘깁니다 (3대, 기동 실패 경보)',
    nodes: [
      off('p3_start', 'BooleanPoint', '기동 명령', -20, 0),
      off('p3_alter', 'BooleanPoint', '교대 신호', 0, 100),
      off('p3_st1', 'BooleanPoint', '1호기 운전 상태', 20, 208),
      off('p3_st2', 'BooleanPoint', '2호기 운전 상태', -20, 300),
      off('p3_st3', 'BooleanPoint', '3호기 운전 상태', 0, 400),
      off('p3_alt', 'PumpAlternate', '펌프 교대운전', 260, 144, { pumpCount: 3 }),
      off('p3_cmd1', 'DigitalWritable', '1호기 기동', 540, 0),
      off('p3_cmd2', 'DigitalWritable', '2호기 기동', 520, 100),
      off('p3_cmd3', 'DigitalWritable', '3호기 기동', 520, 200),
      off('p3_active', 'AnalogVirtual', '운전 펌프 번호', 520, 300),
      off('p3_running', 'CLOGC', '운전 중 (1대 이상)', 260, 420, { threshold: 1 }),
      off('p3_fail', 'Switch', '기동 명령 중 무운전', 720, 420),
      off('p3_fail_delay', 'Timer', '기동 실패 지연', 960, 420, { delay: 10 }),
      off('p3_fail_out', 'DigitalVirtual', '기동 실패 경보', 1200, 420),
    ],
    connections: [
      wire('p3_start', 'out', 'p3_alt', 'trigger'),
      wire('p3_alter', 'out', 'p3_alt', 'alter'),
      wire('p3_st1', 'out', 'p3_alt', 'p1_status'),
      wire('p3_st2', 'out', 'p3_alt', 'p2_status'),
      wire('p3_st3', 'out', 'p3_alt', 'p3_status'),
      wire('p3_alt', 'p1_cmd', 'p3_cmd1', 'in1'),
      wire('p3_alt', 'p2_cmd', 'p3_cmd2', 'in1'),
      wire('p3_alt', 'p3_cmd', 'p3_cmd3', 'in1'),
      wire('p3_alt', 'active', 'p3_active', 'in1'),
      wire('p3_st1', 'out', 'p3_running', 'in1'),
      wire('p3_st2', 'out', 'p3_running', 'in2'),
      wire('p3_st3', 'out', 'p3_running', 'in3'),
      wire('p3_running', 'out', 'p3_fail', 'cond'),
      wire('p3_start', 'out', 'p3_fail', 'false'),
      wire('p3_fail', 'out', 'p3_fail_delay', 'enable'),
      wire('p3_fail_delay', 'out', 'p3_fail_out', 'in1'),
    ],
  },
  {
    id: 'pump2_initial_alter',
    name: '펌프 2대 초기기동+교대',
    category: '펌프/모터',
    icon: '🔁',
    description: '기동 명령 시 차례의 펌프를 기동하고, 교대 신호마다 2대를 교대 (펌프별 기동 실패 경보)',
    nodes: [
      off('p2_start', 'BooleanPoint', '기동 명령', 0, 0),
      off('p2_alter', 'BooleanPoint', '교대 신호', 0, 100),
      off('p2_st1', 'BooleanPoint', '1호기 운전 상태', -20, 200),
      off('p2_st2', 'BooleanPoint', '2호기 운전 상태', 0, 300),
      off('p2_alt', 'PumpAlternate', '펌프 교대운전', 240, 60, { pumpCount: 2 }),
      off('p2_fb1', 'FeedbackCtrl', '1호기 피드백 감시', 680, 0, { timeout: 30 }),
      off('p2_fb2', 'FeedbackCtrl', '2호기 피드백 감시', 680, 200, { timeout: 30 }),
      off('p2_cmd1', 'DigitalWritable', '1호기 기동', 940, 0),
      off('p2_cmd2', 'DigitalWritable', '2호기 기동', 940, 200),
      off('p2_fail1', 'DigitalVirtual', '1호기 기동 실패', 940, 100),
      off('p2_fail2', 'DigitalVirtual', '2호기 기동 실패', 940, 300),
    ],
    connections: [
      wire('p2_start', 'out', 'p2_alt', 'trigger'),
      wire('p2_alter', 'out', 'p2_alt', 'alter'),
      wire('p2_st1', 'out', 'p2_alt', 'p1_status'),
      wire('p2_st2', 'out', 'p2_alt', 'p2_status'),
      wire('p2_alt', 'p1_cmd', 'p2_fb1', 'cmd'),
      wire('p2_alt', 'p2_cmd', 'p2_fb2', 'cmd'),
      wire('p2_st1', 'out', 'p2_fb1', 'fb'),
      wire('p2_st2', 'out', 'p2_fb2', 'fb'),
      wire('p2_fb1', 'out', 'p2_cmd1', 'in1'),
      wire('p2_fb2', 'out', 'p2_cmd2', 'in1'),
      wire('p2_fb1', 'alarm', 'p2_fail1', 'in1'),
      wire('p2_fb2', 'alarm', 'p2_fail2', 'in1'),
    ],
  },
  {
    id: 'interlock_start',
    name: '인터록 기동',
    category: '안전/인터록',
    icon: '🔒',
    description: '인터록 조건 확인 후 기동 (잠금 조건 충족 시 운전 불가)',
    nodes: [
      off('il_run', 'BooleanPoint', '기동명령', 0, 0),
      off('il_lock1', 'BooleanPoint', '잠금조건1', 0, 100),
      off('il_lock2', 'BooleanPoint', '잠금조건2', 0, 200),
      off('il_any', 'OR', '잠금 조건', 260, 140),
      off('il_ok', 'Switch', '운전 허가', 500, 0, { true: 0 }, '잠금 조건이면 0, 아니면 기동명령'),
      off('il_out', 'DigitalWritable', '출력명령', 740, 0),
      off('il_warn', 'DigitalVirtual', '인터록경보', 740, 140),
    ],
    connections: [
      wire('il_lock1', 'out', 'il_any', 'in1'),
      wire('il_lock2', 'out', 'il_any', 'in2'),
      wire('il_any', 'out', 'il_ok', 'cond'),
      wire('il_run', 'out', 'il_ok', 'false'),
      wire('il_ok', 'out', 'il_out', 'in1'),
      wire('il_any', 'out', 'il_warn', 'in1'),
    ],
  },
  {
    id: 'alarm_buzzer_moment',
    name: '경보 부저 (자동 복구)',
    category: '알람/경보',
    icon: '🔔',
    description: '경보 신호가 들어오면 설정 시간(ms) 동안 부저를 울리고 자동 복구',
    nodes: [
      off('bz_in', 'BooleanPoint', '경보 신호', 0, 0),
      off('bz_len', 'Constant', '부저 시간 (ms)', 0, 100, { value: 10000 }),
      off('bz_moment', 'Moment', '순간 접점', 240, 20),
      off('bz_out', 'DigitalWritable', '부저 출력', 480, 20),
    ],
    connections: [wire('bz_in', 'out', 'bz_moment', 'trigger'), wire('bz_len', 'out', 'bz_moment', 'duration'), wire('bz_moment', 'out', 'bz_out', 'in1')],
  },
  {
    id: 'alarm_buzzer_multi_or',
    name: '다중 경보 부저 (OR 조합)',
    category: '알람/경보',
    icon: '📢',
    description: '여러 경보 중 하나라도 발생하면 부저 출력',
    nodes: [
      off('mo_a1', 'BooleanPoint', '경보 1', 0, 0),
      off('mo_a2', 'BooleanPoint', '경보 2', 0, 100),
      off('mo_a3', 'BooleanPoint', '경보 3', 0, 200),
      off('mo_or1', 'OR', 'OR (1,2)', 240, 40),
      off('mo_or2', 'OR', 'OR (전체)', 460, 100),
      off('mo_out', 'DigitalWritable', '부저 출력', 680, 100),
    ],
    connections: [
      wire('mo_a1', 'out', 'mo_or1', 'in1'),
      wire('mo_a2', 'out', 'mo_or1', 'in2'),
      wire('mo_or1', 'out', 'mo_or2', 'in1'),
      wire('mo_a3', 'out', 'mo_or2', 'in2'),
      wire('mo_or2', 'out', 'mo_out', 'in1'),
    ],
  },
  {
    id: 'analog_high_alarm_variable',
    name: '가변 설정 고온 경보',
    category: '알람/경보',
    icon: '🌡️',
    description: '현재 온도가 설정 온도 이상이면 경보 출력 (설정값은 태그로 변경)',
    nodes: [
      off('ha_pv', 'NumericPoint', '현재 온도 (AI)', 0, 0, { unit: '℃' }),
      off('ha_sv', 'NumericPoint', '경보 설정 온도 (SV)', 0, 100, { unit: '℃' }),
      off('ha_cmp', 'Compare', '온도 비교', 240, 30),
      off('ha_or', 'OR', '이상 (≥)', 460, 30),
      off('ha_out', 'DigitalWritable', '고온 경보 출력', 680, 30),
    ],
    connections: [
      wire('ha_pv', 'out', 'ha_cmp', 'in1'),
      wire('ha_sv', 'out', 'ha_cmp', 'in2'),
      wire('ha_cmp', 'gt', 'ha_or', 'in1'),
      wire('ha_cmp', 'eq', 'ha_or', 'in2'),
      wire('ha_or', 'out', 'ha_out', 'in1'),
    ],
  },
];

/** The entry as a sheet: stored positions, or 100 plus the offsets; wires without an id get `tmpl_c_<ms>_<index>`. */
export function librarySheet(e: LibraryEntry, ids: Pick<IdSource, 'now'>): Sheet {
  const now = ids.now();
  const nodes: LogicNode[] = e.nodes.map((n) => {
    const { offsetX, offsetY, x, y, ...rest } = structuredClone(n);
    return { ...rest, x: x ?? 100 + (offsetX ?? 0), y: y ?? 100 + (offsetY ?? 0) };
  });
  const connections: LogicWire[] = e.connections.map((w, i) => ({ ...w, id: w.id ?? `tmpl_c_${now}_${i}` }));
  return { nodes, connections };
}
