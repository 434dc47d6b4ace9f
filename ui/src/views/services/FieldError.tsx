import { useT } from '../../messages';
import type { FieldProblem } from './fields';
import '../../messages/services';

/** The problem of one field, under it: the page's own check, else the server's refusal. */
export function FieldError(props: { problem: FieldProblem | null; refused?: string | null }) {
  const t = useT();
  const p = props.problem;
  const text = p
    ? p.kind === 'required'
      ? t('field.required')
      : p.kind === 'whole'
        ? t('field.whole')
        : t('field.range', p.min, p.max)
    : props.refused
      ? t('field.refused', props.refused)
      : null;
  return text ? (
    <span className="svc-field-error" role="alert">
      {text}
    </span>
  ) : null;
}
