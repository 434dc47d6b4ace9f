// The panel where new tags are typed row by row before they are registered
// together: virtual tags by kind, or real tags with their device address.
import { useState } from 'react';
import { useT } from '../../../messages';
import { newAddRow, typedRows, type AddRow } from './tagManageLogic';
import '../../../messages/tagManage';

const VIRTUAL_CHOICES = ['VA', 'VD', 'SV'] as const;
const REAL_CHOICES = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD'] as const;

export function AddPanel(props: {
  real: boolean;
  rows: AddRow[];
  setRows: (rows: AddRow[]) => void;
  onRegister: () => void;
  onClose: () => void;
  busy: boolean;
}) {
  const t = useT();
  const [comments, setComments] = useState(false);
  const { rows, setRows } = props;
  const kinds = props.real ? REAL_CHOICES : VIRTUAL_CHOICES;
  const set = (i: number, patch: Partial<AddRow>) => setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const count = typedRows(rows).length;
  return (
    <div className="tm-add" data-testid="tm-add">
      <div className="tm-add-head">
        <strong>{props.real ? t('tm.add.real') : t(rows[0]?.kind === 'VD' ? 'tm.add.digital' : rows[0]?.kind === 'SV' ? 'tm.add.text' : 'tm.add.analog')}</strong>
        <button onClick={() => setRows([...rows, newAddRow(rows[rows.length - 1]?.kind ?? kinds[0])])}>{t('tm.add.row')}</button>
        {!props.real && (
          <label className="inline">
            <input type="checkbox" checked={comments} onChange={(e) => setComments(e.target.checked)} />
            {t('tm.add.showComment')}
          </label>
        )}
        <span className="tm-spacer" />
        <button className="primary" disabled={count === 0 || props.busy} onClick={props.onRegister}>
          {t('tm.add.register', count)}
        </button>
        <button onClick={props.onClose} aria-label={t('tm.cancel')}>
          ✕
        </button>
      </div>
      <div className="tm-add-rows">
        {rows.map((r, i) => (
          <div className="tm-add-row" key={i}>
            <input
              className="tm-field"
              placeholder={props.real ? t('tm.add.realNamePh') : t('tm.add.namePh')}
              value={r.name}
              onChange={(e) => set(i, { name: e.target.value })}
            />
            <select
              className="tm-field"
              value={r.kind}
              onChange={(e) => set(i, { kind: e.target.value, value: newAddRow(e.target.value).value })}
              aria-label={t('tm.form.kind')}
            >
              {kinds.map((k) => (
                <option key={k} value={k}>
                  {k}
                </option>
              ))}
            </select>
            {props.real ? (
              <input className="tm-field" placeholder={t('tm.add.addressPh')} value={r.address} onChange={(e) => set(i, { address: e.target.value })} />
            ) : (
              <input className="tm-field" aria-label={t('tm.form.initial')} value={r.value} onChange={(e) => set(i, { value: e.target.value })} />
            )}
            {(props.real || comments) && (
              <input className="tm-field" placeholder={t('tm.add.commentPh')} value={r.comment} onChange={(e) => set(i, { comment: e.target.value })} />
            )}
            <button aria-label={t('tm.add.removeRow')} onClick={() => setRows(rows.filter((_, j) => j !== i))}>
              −
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
