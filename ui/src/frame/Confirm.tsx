// The application's question dialog: a title, a message and buttons; the
// answer is the chosen button's text, or null when closed.
import { useCallback, useState, type ReactNode } from 'react';
import { DialogFrame } from './DialogFrame';

interface Question {
  title: string;
  message: string;
  buttons: string[];
  resolve: (b: string | null) => void;
}

export type Confirm = (title: string, message: string, buttons: string[]) => Promise<string | null>;

export function useConfirm(): [Confirm, ReactNode] {
  const [q, setQ] = useState<Question | null>(null);
  const confirm = useCallback<Confirm>((title, message, buttons) => new Promise((resolve) => setQ({ title, message, buttons, resolve })), []);
  const answer = (b: string | null) => {
    q?.resolve(b);
    setQ(null);
  };
  const node = q && (
    <DialogFrame title={q.title} onClose={() => answer(null)}>
      <p>{q.message}</p>
      <div className="dialog-buttons">
        {q.buttons.map((b) => (
          <button key={b} onClick={() => answer(b)}>
            {b}
          </button>
        ))}
      </div>
    </DialogFrame>
  );
  return [confirm, node];
}
