// The assistant's chat panel. It says where questions go: only to the AI
// service the server names.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../messages';
import { useAssistantStore } from './assistantStore';
import './assistant.css';

export function AssistantPanel(props: { onClose: () => void }) {
  const t = useT();
  const s = useAssistantStore();
  const [text, setText] = useState('');
  const [full, setFull] = useState(false);
  const [guide, setGuide] = useState(false);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    void useAssistantStore.getState().loadBase();
  }, []);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [s.messages.length, s.pending]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && props.onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props]);
  const send = () => {
    if (!text.trim() || s.pending) return;
    void s.ask(text);
    setText('');
  };
  return (
    <div className={`assistant-panel${full ? ' full' : ''}`} role="dialog" aria-label={t('assistant.title')} data-testid="assistant-panel">
      <div className="assistant-head">
        <b>{t('assistant.title')}</b>
        <span className="assistant-usage">{s.quota ? t('assistant.remaining', s.quota.remaining, s.quota.limit) : t('assistant.count', s.usage.count)}</span>
        <button onClick={() => setGuide(!guide)}>{t('assistant.guide')}</button>
        <button onClick={() => setFull(!full)}>{full ? t('assistant.shrink') : t('assistant.full')}</button>
        <button
          onClick={() => {
            if (window.confirm(t('assistant.clearAsk'))) s.clear();
          }}
        >
          {t('assistant.clear')}
        </button>
        <button aria-label="×" onClick={props.onClose}>
          ×
        </button>
      </div>
      <p className="assistant-where" data-testid="assistant-where">
        {s.base ? t('assistant.where', s.base) : s.base === null ? t('assistant.whereNone') : ''}
      </p>
      {guide && (
        <div className="assistant-guide">
          {(['op', 'mgmt', 'pred'] as const).map((k) => (
            <div key={k}>
              <b>{t(`assistant.guide.${k}`)}</b>
              <button className="link" onClick={() => setText(t(`assistant.guide.${k}.q`))}>
                {t(`assistant.guide.${k}.q`)}
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="assistant-messages" data-testid="assistant-messages">
        {s.messages.map((m) => (
          <div key={m.id} className={`assistant-msg ${m.role}`} data-role={m.role}>
            <div className="assistant-text">{m.content}</div>
            <button className="assistant-del" title={t('assistant.delete')} onClick={() => s.remove(m.id)}>
              ✕
            </button>
          </div>
        ))}
        {s.pending && <div className="assistant-msg assistant pending">{t('assistant.thinking')}</div>}
        <div ref={end} />
      </div>
      <div className="assistant-input">
        <textarea
          value={text}
          placeholder={t('assistant.placeholder')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button disabled={s.pending || !text.trim()} onClick={send}>
          {t('assistant.send')}
        </button>
      </div>
    </div>
  );
}
