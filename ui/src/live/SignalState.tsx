// The signal state beside the communication status: a dot coloured by the
// state the feeds compute every 2 s.
import { useT } from '../messages';
import { useTagStore } from './tagStore';

const COLOURS = { fault: '#ef4444', good: '#22c55e', idle: '#94a3b8' } as const;

export function SignalState() {
  const t = useT();
  const signal = useTagStore((s) => s.signal);
  return (
    <span data-testid="signal-state" data-state={signal} title={t(`live.signal.${signal}`)}>
      <span aria-hidden style={{ display: 'inline-block', width: 8, height: 8, borderRadius: 4, marginRight: 4, background: COLOURS[signal] }} />
      {t(`live.signal.${signal}`)}
    </span>
  );
}
