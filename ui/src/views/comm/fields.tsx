// The form parts every page uses: a labelled field that shows its refusal
// under itself, named by its record path (the name the server refuses it by).
import { createContext, useContext, useState, type ReactNode } from 'react';
import { useT, type MessageKey } from '../../messages';
import { forget, type FieldErrors, type Verdict } from './commLogic';
import '../../messages/comm';

export interface FormCtx {
  errors: FieldErrors;
  readOnly: boolean;
}
export const Form = createContext<FormCtx>({ errors: {}, readOnly: false });

export function verdictText(t: ReturnType<typeof useT>, v: Verdict): string {
  switch (v.kind) {
    case 'range':
      return t('comm.err.range', v.min, v.max);
    case 'unreadable':
      return t('comm.err.unreadable');
    case 'type':
      return t('comm.err.type');
    case 'required':
      return t('comm.err.required');
    case 'duplicate':
      return t('comm.err.duplicate');
    case 'minInterval':
      return t('comm.err.minInterval');
    case 'token':
      return t('comm.err.token');
  }
}

export function FieldError(props: { path: string }) {
  const t = useT();
  const v = useContext(Form).errors[props.path];
  if (!v) return null;
  return (
    <span className="comm-err" data-error-for={props.path}>
      {verdictText(t, v)}
    </span>
  );
}

/** The values remembered under a local storage key (up to 10, newest first). */
export function readRecent(key: string): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(key) ?? '[]') as unknown;
    return Array.isArray(v) ? v.map(String) : [];
  } catch {
    return [];
  }
}

function Recent(props: { storageKey: string; onPick: (v: string) => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [values, setValues] = useState<string[]>([]);
  const toggle = () => {
    setValues(readRecent(props.storageKey));
    setOpen((o) => !o);
  };
  return (
    <span className="comm-recent">
      <button type="button" className="comm-recent-toggle" aria-label={t('comm.recent.show')} onClick={toggle} tabIndex={-1}>
        ▾
      </button>
      {open && values.length > 0 && (
        <ul className="comm-recent-list" role="listbox">
          {values.map((v) => (
            <li key={v}>
              <button
                type="button"
                className="comm-recent-value"
                onClick={() => {
                  props.onPick(v);
                  setOpen(false);
                }}
              >
                {v}
              </button>
              <button
                type="button"
                className="comm-recent-delete"
                title={t('comm.recent.delete')}
                aria-label={`${t('comm.recent.delete')} ${v}`}
                onClick={() => {
                  const next = forget(readRecent(props.storageKey), v);
                  localStorage.setItem(props.storageKey, JSON.stringify(next));
                  setValues(next);
                }}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </span>
  );
}

export function TextField(props: {
  path: string;
  label: MessageKey;
  value: unknown;
  onChange: (v: string) => void;
  hint?: MessageKey;
  /** Local storage key of the values offered for this field. */
  recent?: string;
  type?: 'text' | 'password';
  placeholder?: string;
  width?: number;
}) {
  const t = useT();
  const { errors, readOnly } = useContext(Form);
  const bad = !!errors[props.path];
  return (
    <label className="comm-field" style={props.width ? { width: props.width } : undefined}>
      <span className="comm-label">{t(props.label)}</span>
      <span className="comm-input">
        <input
          name={props.path}
          aria-label={t(props.label)}
          aria-invalid={bad || undefined}
          className={bad ? 'bad' : ''}
          type={props.type ?? 'text'}
          value={props.value === undefined || props.value === null ? '' : String(props.value)}
          placeholder={props.placeholder}
          readOnly={readOnly}
          autoComplete="off"
          onChange={(e) => props.onChange(e.target.value)}
        />
        {props.recent && !readOnly && <Recent storageKey={props.recent} onPick={props.onChange} />}
      </span>
      {props.hint && <span className="comm-hint">{t(props.hint)}</span>}
      <FieldError path={props.path} />
    </label>
  );
}

export function SelectField(props: { path: string; label: MessageKey; value: unknown; options: ReadonlyArray<string | [string, string]>; onChange: (v: string) => void }) {
  const t = useT();
  const { errors, readOnly } = useContext(Form);
  return (
    <label className="comm-field">
      <span className="comm-label">{t(props.label)}</span>
      <select name={props.path} aria-label={t(props.label)} className={errors[props.path] ? 'bad' : ''} value={String(props.value ?? '')} disabled={readOnly} onChange={(e) => props.onChange(e.target.value)}>
        {props.options.map((o) => {
          const [v, label] = typeof o === 'string' ? [o, o] : o;
          return (
            <option key={v} value={v}>
              {label}
            </option>
          );
        })}
      </select>
      <FieldError path={props.path} />
    </label>
  );
}

export function Switch(props: { checked: boolean; onChange: (v: boolean) => void; label: string; name?: string }) {
  const { readOnly } = useContext(Form);
  return (
    <label className="inline comm-switch">
      <input type="checkbox" name={props.name} checked={props.checked} disabled={readOnly} onChange={(e) => props.onChange(e.target.checked)} />
      {props.label}
    </label>
  );
}

export function Card(props: { title: ReactNode; children: ReactNode; off?: boolean; actions?: ReactNode; testId?: string }) {
  return (
    <section className={`comm-card${props.off ? ' off' : ''}`} data-testid={props.testId}>
      <header>
        <strong>{props.title}</strong>
        <span className="comm-card-actions">{props.actions}</span>
      </header>
      <div className="comm-card-body">{props.children}</div>
    </section>
  );
}
