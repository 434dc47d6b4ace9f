// The monthly energy report with the time-of-use tariff: usage by band,
// billing demand and charges, comparisons, usage by system and zone; the
// tariff form in edit mode; the workbook and the printed page.
import { useCallback, useEffect, useState } from 'react';
import { getEnergyReport, getTariff, saveTariff, type EnergyReport } from '../../api/energy';
import { useT, type MessageKey } from '../../messages';
import {
  currentMonth,
  demandNote,
  formToTariff,
  groupRows,
  hoursText,
  monthlyRows,
  reportCards,
  tariffFieldOfRefusal,
  tariffOf,
  tariffToForm,
  type TariffErrors,
  type TariffForm,
} from './energyLogic';
import { num } from './numbers';
import './energy.css';
import { downloadXlsx } from '../../frame/download';
import { excel } from '../../frame/workbookLib';
import '../../messages/energy';
import '../../messages/trend';

export async function downloadWorkbook(name: string, sheets: Array<{ name: string; rows: Array<Array<string | number | null>> }>): Promise<void> {
  const wb = new (await excel()).Workbook();
  for (const s of sheets) {
    const ws = wb.addWorksheet(s.name);
    for (const r of s.rows) ws.addRow(r.map((v) => (v === null ? undefined : v)));
    ws.columns.forEach((c) => (c.width = 18));
  }
  const buf = await wb.xlsx.writeBuffer();
  downloadXlsx(name, buf);
}

export function EnergyReportView(props: { edit: boolean }) {
  const t = useT();
  const [month, setMonth] = useState(currentMonth());
  const [report, setReport] = useState<EnergyReport | null>(null);
  const [failed, setFailed] = useState(false);

  const read = useCallback(() => {
    void getEnergyReport(month).then(
      (r) => {
        setReport(r);
        setFailed(false);
      },
      () => setFailed(true),
    );
  }, [month]);
  useEffect(read, [read]);

  const cards = report ? reportCards(report) : [];
  const groups = report ? groupRows(report) : [];
  return (
    <div className="energy-view report-view" data-testid="energy-report">
      <div className="energy-head">
        <h2>{t('menu.title.energy-report')}</h2>
        <input type="month" name="month" aria-label={t('report.month')} value={month} onChange={(e) => e.target.value && setMonth(e.target.value)} />
        <div className="energy-actions no-print">
          <button
            disabled={!report}
            onClick={() =>
              report &&
              // The workbook's names and layout are its own (Korean) format.
              void downloadWorkbook(`절감_${report.month ?? month}.xlsx`, [
                { name: '월간', rows: monthlyRows(report) },
                { name: '계통구역', rows: [['계통', '구역', 'kWh'], ...groupRows(report)] },
              ])
            }
          >
            {t('report.excel')}
          </button>
          <button onClick={() => window.print()}>{t('report.print')}</button>
        </div>
      </div>
      {failed && <p className="field-error">{t('report.failed')}</p>}
      {report && (
        <>
          <div className="energy-cards">
            {cards.map((c) => (
              <div key={c.key} className="energy-figure" data-card={c.key}>
                <span>{c.label}</span>
                <strong>{c.value}</strong>
              </div>
            ))}
          </div>
          <p className="energy-note" data-testid="report-note">
            {demandNote(report)}
          </p>
          <section className="energy-card">
            <h3>{t('report.groups')}</h3>
            {groups.length === 0 ? (
              <p className="energy-note">{t('report.noGroups')}</p>
            ) : (
              <table className="energy-table" data-testid="report-groups">
                <thead>
                  <tr>
                    <th>{t('meter.system')}</th>
                    <th>{t('meter.zone')}</th>
                    <th className="num">kWh</th>
                  </tr>
                </thead>
                <tbody>
                  {groups.map(([s, z, k], i) => (
                    <tr key={i}>
                      <td>{s}</td>
                      <td>{z}</td>
                      <td className="num">{num(k)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        </>
      )}
      {props.edit && <TariffEditor onSaved={read} />}
    </div>
  );
}

const AMOUNT_FIELDS: ReadonlyArray<[keyof TariffForm, MessageKey]> = [
  ['contractKw', 'tariff.contractKw'],
  ['demandWonPerKw', 'tariff.demandWonPerKw'],
  ['offpeakWon', 'tariff.offpeakWon'],
  ['midWon', 'tariff.midWon'],
  ['peakWon', 'tariff.peakWon'],
];
const HOUR_FIELDS: ReadonlyArray<[keyof TariffForm, MessageKey]> = [
  ['offpeakHours', 'report.card.offpeak'],
  ['midHours', 'report.card.mid'],
  ['peakHours', 'report.card.peak'],
];

function TariffEditor(props: { onSaved: () => void }) {
  const t = useT();
  const [form, setForm] = useState<TariffForm | null>(null);
  const [errors, setErrors] = useState<TariffErrors>({});
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    void getTariff().then((r) => setForm(tariffToForm(tariffOf(r.tariff))), () => setForm(tariffToForm(tariffOf(undefined))));
  }, []);
  if (!form) return null;
  const save = async () => {
    const { tariff, errors: e } = formToTariff(form);
    setErrors(e);
    if (Object.keys(e).length > 0) return;
    try {
      const r = await saveTariff(tariff);
      setForm(tariffToForm(tariffOf(r.tariff ?? tariff)));
      setNote({ ok: true, text: t('tariff.saved') });
      props.onSaved();
    } catch (err) {
      const msg = err instanceof Error && err.message ? err.message : t('tariff.failed');
      // Nothing was stored; the edits stay.
      setErrors({ [tariffFieldOfRefusal(msg)]: msg });
      setNote({ ok: false, text: msg });
    }
  };
  const field = (k: keyof TariffForm, label: string, hint?: string) => (
    <label key={k}>
      {label}
      <input name={k} value={form[k]} onChange={(e) => setForm({ ...form, [k]: e.target.value })} />
      {hint && <span className="energy-note">{hint}</span>}
      {errors[k] && (
        <span className="field-error" data-error-for={k}>
          {errors[k]}
        </span>
      )}
    </label>
  );
  return (
    <section
      className="energy-card no-print"
      data-testid="tariff-form"
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
          e.preventDefault();
          void save();
        }
      }}
    >
      <h3>{t('report.tariff')}</h3>
      <p className="energy-note">{t('tariff.help')}</p>
      <p className="energy-note">{t('report.demandHelp')}</p>
      <div className="energy-form">{AMOUNT_FIELDS.map(([k, l]) => field(k, t(l)))}</div>
      <div className="energy-form">{HOUR_FIELDS.map(([k, l]) => field(k, t(l), hoursText(formToTariff(form).tariff[k as 'peakHours'])))}</div>
      <div className="energy-actions">
        <button className="primary" onClick={() => void save()}>
          {t('tariff.save')}
        </button>
      </div>
      {errors.form && <span className="field-error">{errors.form}</span>}
      {note && (
        <p className={note.ok ? 'energy-ok' : 'field-error'} role="status">
          {note.text}
        </p>
      )}
    </section>
  );
}
