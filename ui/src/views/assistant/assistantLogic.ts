// The assistant's rules: where questions may go, what the service is told
// about the plant, which messages it gets, and how its replies and failures
// read.

export interface Message {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
}

/** The server setting that names the AI service. */
export const SERVICE_KEY = 'aiServiceUrl';

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The AI service's base address from the server's settings: an HTTPS
 * address (plain HTTP only to this machine's own proxy), without a trailing
 * slash; none when nothing usable is configured. The page's own storage is
 * never asked, so a script that writes there cannot redirect plant data.
 */
export function serviceBase(configs: Record<string, unknown>): string | null {
  const raw = configs[SERVICE_KEY];
  if (typeof raw !== 'string' || !raw.trim()) return null;
  let u: URL;
  try {
    u = new URL(raw.trim());
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && !(u.protocol === 'http:' && LOOPBACK.has(u.hostname))) return null;
  if (u.username || u.password) return null;
  return u.toString().replace(/\/+$/, '');
}

export interface Usage {
  date: string;
  count: number;
}

export const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** The day's usage; a new UTC day starts again at 0. */
export function usageToday(stored: Usage | null, nowMs: number): Usage {
  const date = utcDate(nowMs);
  return stored && stored.date === date ? stored : { date, count: 0 };
}

export interface PlantTag {
  id: string;
  name?: string;
  key?: string;
  value?: unknown;
}

export interface ActiveAlarm {
  severity?: string;
  tagName?: string;
  tagId?: string;
  message?: string;
  time?: number | string;
}

export interface Plant {
  project?: string;
  tags: PlantTag[];
  values: Record<string, unknown>;
  alarms: ActiveAlarm[];
  documents?: { title: string; content: string }[];
}

export function systemMessage(p: Plant): string {
  const lines = ['현재 Ombrel 시스템 상태 요약:'];
  if (p.project) lines.push(`현장명(프로젝트명): ${p.project}`);
  lines.push('[태그(센서) 데이터]');
  const tags = p.tags.slice(0, 50);
  lines.push(
    tags.length
      ? tags
          .map((t) => {
            const v = p.values[t.id] ?? (t.key !== undefined ? p.values[t.key] : undefined) ?? t.value;
            return `${t.name ?? t.id}(${t.id}): ${v ?? ''}`;
          })
          .join(', ')
      : '설정된 태그가 없습니다.',
  );
  lines.push('', '[현재 발생 중인 알람]');
  if (p.alarms.length) {
    for (const a of p.alarms) {
      const at = a.time !== undefined ? new Date(a.time).toLocaleString('ko-KR') : '';
      lines.push(`[${a.severity ?? ''}] ${a.tagName || a.tagId || ''}: ${a.message ?? ''} (발생: ${at})`);
    }
  } else lines.push('현재 발생한 알람이 없습니다.');
  lines.push('', '사용자의 질문에 위 정보를 바탕으로 정확하고 전문적인 산업용 SCADA 관리자 입장에서 답변해 주세요.');
  let text = lines.join('\n');
  if (p.documents?.length) text += `\n\n[참고 자료 (과거 지식/매뉴얼)]\n${p.documents.map((d) => `- ${d.title}: ${d.content}`).join('\n\n')}`;
  return text;
}

/** The system message, the last five earlier user and assistant messages, and the question. */
export function conversation(history: Message[], system: string, question: string): { role: string; content: string }[] {
  const earlier = history.filter((m) => m.role !== 'system').slice(-5);
  return [{ role: 'system', content: system }, ...earlier.map((m) => ({ role: m.role, content: m.content })), { role: 'user', content: question }];
}

export function replyText(body: unknown): string | null {
  const b = body as { choices?: { message?: { content?: unknown } }[]; reply?: unknown; response?: unknown } | null;
  const v = b?.choices?.[0]?.message?.content ?? b?.reply ?? b?.response;
  return typeof v === 'string' && v ? v : null;
}

export function failureText(status: number, body: unknown): string {
  const e = (body as { error?: unknown } | null)?.error;
  if (typeof e === 'string' && e) return e;
  if (status === 429) return '하루 질문 한도를 초과했습니다.';
  return '자체 API 서버 호출 실패. 서버가 실행 중인지 확인하세요.';
}
