// The sites of this PC side by side: today's and this month's usage and the
// month's largest demand, read from each project's database.
import { useEffect, useState } from 'react';
import { getSites, type Site } from '../../api/energy';
import { useT } from '../../messages';
import { num } from './numbers';
import './energy.css';
import '../../messages/energy';
import '../../messages/trend';

export function SitesView() {
  const t = useT();
  const [sites, setSites] = useState<Site[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const read = () =>
      void getSites().then(
        (r) => {
          setSites(r.sites ?? []);
          setFailed(false);
        },
        () => setFailed(true),
      );
    read();
    const id = setInterval(read, 30000);
    return () => clearInterval(id);
  }, []);
  return (
    <div className="energy-view" data-testid="sites">
      <div className="energy-head">
        <h2>{t('menu.title.sites')}</h2>
      </div>
      <p className="energy-note">{t('sites.help')}</p>
      {failed && <p className="field-error">{t('sites.failed')}</p>}
      {sites && sites.length === 0 && <p className="energy-note">{t('sites.none')}</p>}
      {sites && sites.length > 0 && (
        <section className="energy-card">
          <table className="energy-table" data-testid="sites-table">
            <thead>
              <tr>
                <th>{t('sites.name')}</th>
                <th className="num">{t('sites.today')}</th>
                <th className="num">{t('sites.month')}</th>
                <th className="num">{t('sites.peak')}</th>
              </tr>
            </thead>
            <tbody>
              {sites.map((s) => (
                <tr key={s.name} data-site={s.name} className={s.current ? 'current' : undefined}>
                  <td>
                    {s.name} {s.current && <span className="energy-note">{t('sites.current')}</span>}
                  </td>
                  {s.hasData === false ? (
                    <td colSpan={3} className="energy-note">
                      {s.note || t('sites.noData')}
                    </td>
                  ) : (
                    <>
                      <td className="num">{num(s.todayKwh)}</td>
                      <td className="num">{num(s.monthKwh)}</td>
                      <td className="num">{num(s.monthPeakKw)}</td>
                    </>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
    </div>
  );
}
