// The block reference shown under the palette: what a block does and its
// pins. Types without an entry show their pins only.
import type { ReactNode } from 'react';
import type { MessageKey } from '../../messages';
import type { BlockType } from './catalogue';
import '../../messages/logic';

const ABOUT: Readonly<Record<string, string>> = {
  NumericPoint: '아날로그 태그의 현재 값을 출력합니다.',
  BooleanPoint: '디지털 태그의 현재 상태(0/1)를 출력합니다.',
  AnalogWritable: '입력 값을 아날로그 출력 태그에 씁니다. 값이 바뀌면 즉시, 같으면 1분마다 다시 씁니다.',
  DigitalWritable: '입력 값을 디지털 출력 태그에 씁니다. 값이 바뀌면 즉시, 같으면 1분마다 다시 씁니다.',
  AnalogVirtual: '입력 값을 아날로그 가상 태그에 저장하고 출력합니다.',
  DigitalVirtual: '입력 값을 디지털 가상 태그에 저장하고 출력합니다.',
  Constant: '설정한 상수 값을 출력합니다.',
  Add: 'in1 + in2 를 출력합니다.',
  Subtract: 'in1 − in2 를 출력합니다.',
  Multiply: 'in1 × in2 를 출력합니다 (연결 안 된 입력은 1).',
  Divide: 'in1 ÷ in2 를 출력합니다 (0으로 나누면 0).',
  Average: 'in1~in4 의 평균을 출력합니다 (연결 안 된 입력은 0).',
  Min: '두 입력 중 작은 값을 출력합니다.',
  Max: '두 입력 중 큰 값을 출력합니다.',
  Abs: '입력의 절대값을 출력합니다.',
  Sqrt: '입력의 제곱근을 출력합니다.',
  Power: 'base 의 exp 제곱을 출력합니다.',
  Modulo: 'in1 을 in2 로 나눈 나머지를 출력합니다.',
  Compare: '두 입력을 비교해 큼(gt), 같음(eq), 작음(lt)을 0/1로 출력합니다.',
  AND: '두 입력이 모두 참일 때 1을 출력합니다.',
  OR: '두 입력 중 하나라도 참이면 1을 출력합니다.',
  NOT: '입력의 반대를 출력합니다.',
  XOR: '두 입력이 서로 다를 때 1을 출력합니다.',
  SR_Latch: 'set 으로 켜지고 reset 으로 꺼지는 래치입니다 (set 우선).',
  RisingEdge: '입력이 0에서 1로 바뀐 주기에 한 번 1을 출력합니다.',
  FallingEdge: '입력이 1에서 0으로 바뀐 주기에 한 번 1을 출력합니다.',
  Timer: 'enable 이 delay 초 동안 계속 참이면 1을 출력합니다 (온 딜레이).',
  Delay: '입력을 time 만큼 늦춰 출력합니다.',
  Select: 'sel 이 0이면 in1, 아니면 in2 를 출력합니다.',
  Switch: 'cond 가 참이면 true 입력, 아니면 false 입력을 출력합니다.',
  Sequencer: 'step 신호마다 s1~s4 를 차례로 켭니다.',
  Interlock: 'run 이 참이고 잠금 조건이 모두 거짓일 때만 운전을 출력합니다.',
  PumpAlternate: '기동 시 첫 펌프를 켜고, alter 신호마다 다음 펌프로 교대합니다. 운전 상태 입력으로 정지한 펌프를 건너뜁니다.',
  PID: 'SP 와 PV 의 편차로 0~100% 제어 출력(CV)을 계산합니다.\n💡 급탕 TCV 밸브 제어 예시\n권장 게인: Kp=3, Ki=0.3, Kd=0.05\n· 급탕 온도가 설정보다 낮으면 밸브를 더 엽니다.\n· 급탕 온도가 설정에 가까워지면 개도를 줄여 과열을 막습니다.\n설정 팁: 진동하면 Kp 를 줄이고, 편차가 남으면 Ki 를 조금 올리세요.',
  PI: 'SP 와 PV 의 편차로 비례·적분 제어 출력을 계산합니다.',
  Ramp: '출력을 rate 의 속도로 target 까지 천천히 바꿉니다.',
  LeadLag: '입력에 진상·지상 보상을 적용합니다.',
  Ratio: '입력에 ratio 를 곱해 출력합니다.',
  Cascade: '주 제어기 출력을 보조 제어기의 설정값으로 씁니다.',
  AutoTune: 'PV 와 CV 의 응답으로 PID 게인을 추정합니다.',
  AHU: '급기·환기 온도와 설정값으로 댐퍼, 밸브, 팬 출력을 계산합니다.',
  Chiller: '냉수 입출구 온도와 부하로 용량, COP, 경보를 계산합니다.',
  Boiler: '온수 온도와 설정값으로 출력과 경보를 계산합니다.',
  CoolingTower: '냉각수 온도와 습구 온도로 팬 속도와 밸브를 계산합니다.',
  VAV: '실온과 설정값으로 댐퍼와 재열 출력을 계산합니다.',
  HeatExchanger: '고온·저온 측 입구 온도로 출구 온도를 계산합니다.',
  FanCoil: '실온과 설정값으로 팬과 밸브 출력을 계산합니다.',
  Pump: '운전 명령과 속도로 상태, 유량, 경보를 출력합니다.',
  Damper: '개도 명령으로 피드백과 경보를 출력합니다.',
  Humidifier: '습도와 설정값으로 가습 밸브를 제어합니다.',
  Ventilation: 'CO2 농도와 운전 명령으로 환기팬을 제어합니다.',
  ExhaustFan: '운전 명령으로 배기팬 상태를 출력합니다.',
  SupplyFan: '운전 명령과 속도로 급기팬 상태와 주파수를 출력합니다.',
  LightRelay: '명령에 따라 조명 릴레이 상태를 출력합니다.',
  Dimmer: '디밍 명령 값을 조명 레벨로 출력합니다.',
  HighAlarm: 'PV 가 limit 보다 크면 경보(1)를 출력합니다.',
  LowAlarm: 'PV 가 limit 보다 작으면 경보(1)를 출력합니다.',
  RangeAlarm: 'PV 가 low~high 범위를 벗어나면 경보를 출력합니다.',
  Deadband: '변화가 band 보다 클 때만 출력을 갱신합니다.',
  Scale: 'inMin~inMax 를 outMin~outMax 로 직선 변환합니다.',
  Filter: '입력을 factor 로 평활화(1차 지연)합니다.',
  Limiter: '입력을 min~max 범위로 제한합니다.',
  Totalizer: '입력을 시간에 대해 적산합니다 (reset 으로 0).',
  MovingAvg: '최근 window 개 값의 평균을 출력합니다.',
  AnalogToDigital: 'analog 가 threshold 이상이면 1을 출력합니다.',
  DigitalToAnalog: '디지털 입력을 0/1 숫자로 출력합니다.',
  POUT: '입력을 min~max 범위로 제한해 출력합니다 (비례 출력).',
  PRMOD: 'PV 와 SP 의 편차를 비례대(band) 안에서 0~100% 로 출력합니다.',
  FBCTL: '명령과 피드백이 deadband 이상 다르면 경보를 출력합니다.',
  SPAN: 'inLow~inHigh 를 outLow~outHigh 로 변환합니다.',
  MUX: 'sel 번호(0~3)의 채널 값을 출력합니다.',
  COV: '입력이 threshold 이상 바뀌면 changed=1 과 새 값을 출력합니다.',
  SINCV: 'up/down 신호마다 1씩 증감하며 min~max 로 제한합니다.',
  Pulse: 'enable 동안 period(ms) 주기와 duty(%) 의 펄스를 냅니다.',
  Moment: 'trigger 가 켜지는 순간부터 duration(ms) 동안 1을 출력합니다.',
  Encoder: 'b0~b3 비트를 정수(0~15)로 합칩니다.',
  Decoder: '정수를 b0~b3 비트로 나눕니다.',
  ExtAI: '외부 아날로그 태그의 현재 값을 출력합니다.',
  ExtBI: '외부 디지털 태그의 상태를 0/1로 출력합니다.',
  Link: '입력을 그대로 출력합니다 (블록 연결).',
  NAND: 'AND 의 반대를 출력합니다.',
  NOR: 'OR 의 반대를 출력합니다.',
  CLOGC: '참인 입력의 개수가 설정 threshold(기본 2) 이상이면 1을 출력합니다.',
  ExtAO: '입력 값을 그대로 출력합니다 (외부 아날로그 출력).',
  ExtBO: '입력이 0이 아니면 1을 출력합니다 (외부 디지털 출력).',
  Square: '입력의 제곱을 출력합니다.',
  Sin: '입력의 사인 값을 출력합니다.',
  Cos: '입력의 코사인 값을 출력합니다.',
  Tan: '입력의 탄젠트 값을 출력합니다.',
  Log10: '입력의 상용로그를 출력합니다.',
  Ln: '입력의 자연로그를 출력합니다.',
  CalcPoly: 'a·x² + b·x + c 를 출력합니다.',
  EnthCalc: '온도와 상대습도로 엔탈피(kJ/kg)를 계산합니다.',
  Calory: '유량과 입출구 온도차로 열량(kcal)을 계산합니다.',
  OnOff: 'PV 가 SP − diff 아래면 켜고 SP + diff 위면 끕니다 (히스테리시스).',
  LinearSeg: '(x1, y1)~(x2, y2) 직선으로 입력을 보간합니다.',
  Trigger: 'cond 가 참이 되는 순간의 value 를 cond 가 참인 동안 출력합니다.',
  Schedule: 'enable 중 현재 시각이 hour:minute 와 같으면 1을 출력합니다.',
  PWM: 'duty(%) 와 period 로 펄스폭 변조 출력을 냅니다.',
  Accumulator: 'enable 동안 입력을 누적합니다 (reset 으로 0).',
  SeqOnOff: '부하에 따라 단계(s1~s4)를 차례로 켜고 끕니다.',
  FeedbackCtrl: '명령 후 timeout 안에 피드백이 없으면 경보를 출력합니다.',
  Position: '목표와 현재 위치로 열림·닫힘 명령을 출력합니다.',
  Sync: 'enable 동안 slave 를 master 에 맞추고 맞으면 synced=1 입니다.',
  FumeHood: '새시 위치와 면풍속으로 배기·급기 출력과 경보를 계산합니다.',
  Alter: 'enable 중 interval(시간)마다 두 설비를 교대 운전합니다.',
  SeqControl: 'start 후 step_time 마다 단계를 하나씩 올립니다 (stop 으로 정지).',
  DemandCtrl: '현재 전력이 목표를 넘으면 차단 단계를 출력합니다.',
  DutyCycle: 'enable 동안 onTime 켜고 offTime 끄기를 반복합니다.',
  SeqInverter: '부하에 따라 인버터 대수와 주파수를 정합니다.',
};

export function blockHelp(b: BlockType, t: (k: MessageKey, ...v: unknown[]) => string): ReactNode {
  const about = ABOUT[b.type];
  return (
    <>
      {!b.runs && <p className="ws-warn">{t('ws.help.notRun')}</p>}
      {about && <p className="ws-help-text">{about}</p>}
      <p>
        <b>{t('ws.help.inputs')}</b>: {b.inputs.join(', ') || t('ws.help.none')}
      </p>
      <p>
        <b>{t('ws.help.outputs')}</b>: {b.outputs.join(', ') || t('ws.help.none')}
      </p>
    </>
  );
}

export const HELP_TYPES: readonly string[] = Object.keys(ABOUT);
