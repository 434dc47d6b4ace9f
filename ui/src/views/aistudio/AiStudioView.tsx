// The AI studio: a site's documents turned into draft tags that the engineer
// checks, picks and adds to the project, with the draft workbook and the
// review report saved for the site.
import { useMemo, useState } from 'react';
import { isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { importSummary, rowId, visibleRows, type RowFilter } from './selection';
import { openFolder } from './studioCommands';
import { useStudioStore } from './studioStore';
import './aistudio.css';
import '../../messages/aistudio';

export function AiStudioView() {
  const t = useT();
  if (!isDesktop())
    return (
      <div className="studio studio-notice" data-testid="ai-studio">
        <p>{t('aistudio.browserOnly')}</p>
      </div>
    );
  return (
    <div className="studio" data-testid="ai-studio">
      <FolderStep />
      <Results />
      <PickStep />
    </div>
  );
}

function FolderStep() {
  const t = useT();
  const s = useStudioStore();
  return (
    <section className="studio-step">
      <h3>1. {t('aistudio.step.folder')}</h3>
      <div className="studio-row">
        <button onClick={() => void s.pickFolder()} disabled={s.busy}>
          {t('aistudio.pickFolder')}
        </button>
        <span className="studio-folder" data-testid="studio-folder">
          {s.folder || t('aistudio.noFolder')}
        </span>
      </div>
      <div className="studio-row">
        <label>
          {t('aistudio.site')}
          <input value={s.site} onChange={(e) => s.set({ site: e.target.value })} />
        </label>
        <label>
          {t('aistudio.port')}
          <input className="studio-short" value={s.port} onChange={(e) => s.set({ port: e.target.value })} />
        </label>
        <label>
          <input type="checkbox" checked={s.allDrawings} onChange={(e) => s.set({ allDrawings: e.target.checked })} />
          {t('aistudio.allDrawings')}
        </label>
        <button className="studio-primary" disabled={!s.folder || s.busy} onClick={() => void s.analyze()}>
          {t('aistudio.start')}
        </button>
      </div>
      {s.log.length > 0 && (
        <pre className="studio-log" data-testid="studio-log" data-busy={s.busy}>
          {s.log.join('\n')}
        </pre>
      )}
    </section>
  );
}

function Results() {
  const t = useT();
  const a = useStudioStore((s) => s.analysis);
  if (!a) return null;
  const byType = new Map<string, number>();
  for (const r of a.tags) byType.set(r['태그 종류 (Type)'], (byType.get(r['태그 종류 (Type)']) ?? 0) + 1);
  const check = a.tags.filter((r) => r['확인 필요']).length;
  const noAddress = a.tags.filter((r) => !r['하드웨어 주소 (Address)']).length;
  return (
    <section className="studio-step" data-testid="studio-results">
      <h3>2. {t('aistudio.step.results')}</h3>
      <div className="studio-cards">
        <div className="studio-card">
          <span>{t('aistudio.card.tags')}</span>
          <strong>{a.tags.length}</strong>
          <small>{t('aistudio.card.basis', a.primary.kind)}</small>
        </div>
        <div className="studio-card">
          <span>{t('aistudio.card.types')}</span>
          <strong className="studio-types">{[...byType].map(([k, n]) => `${k} ${n}`).join(' · ')}</strong>
        </div>
        <div className="studio-card">
          <span>{t('aistudio.card.check')}</span>
          <strong className={check ? 'warn' : ''}>{check}</strong>
          <small>{t('aistudio.card.noAddress', noAddress)}</small>
        </div>
        <div className="studio-card">
          <span>{t('aistudio.card.docs', a.excel.length, a.drawings.filter((d) => 'tables' in d).length)}</span>
          <small>{t('aistudio.card.dropped', a.files.dropped.length)}</small>
        </div>
      </div>
      <details className="studio-docs" open>
        <summary>{t('aistudio.docs')}</summary>
        <ul>
          {a.excel.map((wb) => (
            <li key={wb.file}>
              <b>{wb.name}</b>
              {wb.error && <span className="bad"> — {wb.error}</span>}
              <ul>
                {wb.sheets.map((s) => (
                  <li key={s.name} className={s.ok ? '' : 'muted'}>
                    {s.ok ? t('aistudio.sheetOk', s.name, t(`aistudio.format.${s.format ?? 'list'}`), s.points.length) : t('aistudio.sheetLeft', s.name, s.reason ?? '')}
                  </li>
                ))}
              </ul>
            </li>
          ))}
          {a.drawings.map((d) => (
            <li key={d.file}>
              <b>{d.file.split(/[\\/]/).pop()}</b>
              {'error' in d ? (
                <span className="bad"> — {d.error}</span>
              ) : (
                <ul>
                  {d.tables.map((tb) => (
                    <li key={tb.title} className={tb.ok ? '' : 'muted'}>
                      {tb.ok ? `${tb.title}: ${Object.entries(tb.byType).map(([k, n]) => `${k} ${n}`).join(' · ')}` : `${tb.title}: ${tb.reason}`}
                    </li>
                  ))}
                </ul>
              )}
            </li>
          ))}
        </ul>
        {a.check && <p>{t('aistudio.check', a.check.compared, a.check.matched)}</p>}
        {a.otherLists.length > 0 && (
          <>
            <p>{t('aistudio.otherLists')}</p>
            <ul>
              {a.otherLists.map((o) => (
                <li key={o.file}>{t('aistudio.otherList', o.file.split(/[\\/]/).pop(), o.count, o.same, o.onlyHereCount, o.missingThere)}</li>
              ))}
            </ul>
          </>
        )}
      </details>
    </section>
  );
}

function PickStep() {
  const t = useT();
  const s = useStudioStore();
  const [asking, setAsking] = useState(false);
  const a = s.analysis;
  const shown = useMemo(() => (a ? visibleRows(a.tags, s.existing, s.filter, s.search) : { rows: [], cut: false }), [a, s.existing, s.filter, s.search]);
  if (!a) return null;
  const chosen = a.tags.filter((r) => s.selected.has(rowId(r)) && !s.existing.has(rowId(r)));
  const sum = importSummary(chosen);
  return (
    <section className="studio-step studio-pick">
      <h3>3. {t('aistudio.step.pick')}</h3>
      <div className="studio-row">
        <select value={s.filter} onChange={(e) => s.set({ filter: e.target.value as RowFilter })}>
          {(['all', 'check', 'new'] as const).map((f) => (
            <option key={f} value={f}>
              {t(`aistudio.filter.${f}`)}
            </option>
          ))}
        </select>
        <input className="studio-search" placeholder={t('aistudio.search')} value={s.search} onChange={(e) => s.set({ search: e.target.value })} />
        <button onClick={() => s.setMany(shown.rows.map(rowId), true)}>{t('aistudio.selectShown')}</button>
        <button onClick={() => s.setMany(shown.rows.map(rowId), false)}>{t('aistudio.clearShown')}</button>
      </div>
      {shown.cut && <p className="warn">{t('aistudio.cut')}</p>}
      <div className="studio-table">
        <table>
          <thead>
            <tr>
              <th />
              <th>{t('aistudio.col.id')}</th>
              <th>{t('aistudio.col.name')}</th>
              <th>{t('aistudio.col.type')}</th>
              <th>{t('aistudio.col.address')}</th>
              <th>{t('aistudio.col.check')}</th>
              <th>{t('aistudio.col.basis')}</th>
            </tr>
          </thead>
          <tbody>
            {shown.rows.map((r) => {
              const id = rowId(r);
              const exists = s.existing.has(id);
              return (
                <tr key={id} data-draft-id={id} data-exists={exists} className={exists ? 'muted' : ''}>
                  <td>
                    <input type="checkbox" aria-label={id} disabled={exists} checked={!exists && s.selected.has(id)} onChange={(e) => s.toggle(id, e.target.checked)} />
                  </td>
                  <td className="mono">{id}</td>
                  <td>{r['태그 이름 (Name)']}</td>
                  <td>{r['태그 종류 (Type)']}</td>
                  <td className="mono">{r['하드웨어 주소 (Address)']}</td>
                  <td className="warn">{exists ? t('aistudio.exists') : r['확인 필요']}</td>
                  <td className="muted">{r['근거']}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div className="studio-row">
        <button className="studio-primary" disabled={!chosen.length} onClick={() => setAsking(true)}>
          {t('aistudio.add', chosen.length)}
        </button>
        <button onClick={() => void s.save()}>{t('aistudio.save')}</button>
        {s.savedFolder && <button onClick={() => void openFolder(s.savedFolder!)}>{t('aistudio.openSaved')}</button>}
      </div>
      {asking && (
        <DialogFrame title={t('aistudio.ask')} onClose={() => setAsking(false)}>
          <ul className="studio-ask">
            <li>{t('aistudio.ask.total', sum.total, sum.byType.map(([k, n]) => `${k} ${n}`).join(', '))}</li>
            <li>{t('aistudio.ask.outputs', sum.outputs)}</li>
            <li>{t('aistudio.ask.virtual', sum.virtual)}</li>
            <li>{t('aistudio.ask.warned', sum.warned)}</li>
            <li>{t('aistudio.ask.port', s.port)}</li>
          </ul>
          <div className="dialog-buttons">
            <button
              className="studio-primary"
              onClick={() => {
                setAsking(false);
                void s.addSelected();
              }}
            >
              {t('aistudio.put')}
            </button>
            <button onClick={() => setAsking(false)}>{t('aistudio.cancel')}</button>
          </div>
        </DialogFrame>
      )}
    </section>
  );
}
