// The assistant's conversation, the day's usage and the asking run.
import { create } from 'zustand';
import { postService } from '../../api/assistant';
import { getConfigs } from '../../api/configs';
import { getAllTags } from '../../api/tags';
import { invoke, isDesktop } from '../../bridge';
import { useAlarmStore } from '../../live/alarmStore';
import { useTagStore } from '../../live/tagStore';
import { showToast } from '../../live/toast';
import { t } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import { conversation, failureText, replyText, serviceBase, systemMessage, usageToday, type Message, type PlantTag, type Usage } from './assistantLogic';

export const HISTORY_KEY = 'scada_ai_chat_history';
export const USAGE_KEY = 'scada_ai_daily_usage';

const greeting = (): Message => ({ id: String(Date.now()), role: 'assistant', content: t('assistant.greeting') });

function readJson<T>(key: string): T | null {
  try {
    return JSON.parse(localStorage.getItem(key) ?? 'null') as T | null;
  } catch {
    return null;
  }
}

interface AssistantState {
  messages: Message[];
  pending: boolean;
  usage: Usage;
  quota: { limit: number; remaining: number } | null;
  /** The service address the server names; undefined until asked. */
  base: string | null | undefined;
  loadBase: () => Promise<void>;
  ask: (question: string) => Promise<void>;
  remove: (id: string) => void;
  clear: () => void;
}

const persist = (messages: Message[]) => localStorage.setItem(HISTORY_KEY, JSON.stringify(messages));

export const useAssistantStore = create<AssistantState>((set, get) => ({
  messages: readJson<Message[]>(HISTORY_KEY) ?? [greeting()],
  pending: false,
  usage: usageToday(readJson<Usage>(USAGE_KEY), Date.now()),
  quota: null,
  base: undefined,
  loadBase: async () => {
    try {
      set({ base: serviceBase(await getConfigs()) });
    } catch {
      set({ base: null });
    }
  },
  ask: async (raw) => {
    const question = raw.trim();
    if (!question || get().pending) return;
    const add = (m: Omit<Message, 'id'>) => {
      const messages = [...get().messages, { ...m, id: `${Date.now()}_${get().messages.length}` }];
      set({ messages });
      persist(messages);
    };
    if (typeof navigator !== 'undefined' && navigator.onLine === false) {
      showToast({ type: 'error', message: t('assistant.offline') });
      add({ role: 'system', content: t('assistant.offline.system') });
      return;
    }
    await get().loadBase();
    const base = get().base;
    const history = get().messages;
    add({ role: 'user', content: question });
    if (!base) {
      add({ role: 'assistant', content: t('assistant.notConfigured') });
      return;
    }
    set({ pending: true });
    try {
      const emb = await postService(base, '/agent/embeddings', { text: question });
      if (emb.status >= 400) throw new Error(t('assistant.embedFailed'));
      const embedding = (emb.body as { embedding?: unknown } | null)?.embedding;
      if (!Array.isArray(embedding)) throw new Error(t('assistant.embedFormat'));
      let documents: { title: string; content: string }[] = [];
      if (isDesktop()) documents = (await invoke<{ title: string; content: string }[]>('ai_search_documents', embedding, 3).catch(() => [])) ?? [];
      const live = useTagStore.getState();
      const tagMap = await getAllTags().catch(() => live.tagMap);
      const tags: PlantTag[] = Object.values(tagMap).flatMap((g) => Object.entries(g).map(([id, r]) => ({ id, name: r.name, key: r.key, value: r.value })));
      const alarms = useAlarmStore.getState().active.map((a) => ({ severity: a._severity ?? a.level, tagName: a._originalName ?? a.tag, tagId: a.tag, message: a.msg, time: a.time }));
      const system = systemMessage({ project: useProjectStore.getState().project?.name, tags, values: live.values, alarms, documents });
      const chat = await postService(base, '/agent/scada-chat', { messages: conversation(history, system, question) });
      if (chat.status >= 400) throw new Error(failureText(chat.status, chat.body));
      add({ role: 'assistant', content: replyText(chat.body) ?? t('assistant.unparsed') });
      const b = chat.body as { limit?: unknown; remaining?: unknown } | null;
      const usage = usageToday(get().usage, Date.now());
      const next = { ...usage, count: usage.count + 1 };
      localStorage.setItem(USAGE_KEY, JSON.stringify(next));
      set({ usage: next, quota: typeof b?.limit === 'number' && typeof b?.remaining === 'number' ? { limit: b.limit, remaining: b.remaining } : get().quota });
    } catch (e) {
      const msg = e instanceof Error && !(e instanceof TypeError) && e.name !== 'TimeoutError' ? e.message : failureText(0, null);
      add({ role: 'system', content: t('assistant.error', msg) });
      showToast({ type: 'error', message: t('assistant.failed') });
    } finally {
      set({ pending: false });
    }
  },
  remove: (id) => {
    const messages = get().messages.filter((m) => m.id !== id);
    set({ messages });
    persist(messages);
  },
  clear: () => {
    const messages = [greeting()];
    set({ messages });
    persist(messages);
  },
}));
