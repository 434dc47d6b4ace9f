// The sites of this PC side by side: today's and this month's usage and the
// month's largest demand, read from each project's database.
import { useEffect, useState } from 'react';
import { getSites, type Site } from '../../api/energy';
import { useT } from '../../messages';
import { num } from './numbers';
import './energy.css';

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
      <p className="energy-note">이 PC의 프로젝트 데이터베이스를 읽기만 해서 오늘·이번 달 사용량과 최대수요를 모읍니다.</p>
      {failed && <p className="field-error">현장 목록을 읽지 못했습니다.</p>}
      {sites && sites.length === 0 && <p className="energy-note">프로젝트 데이터베이스가 없습니다.</p>}
      {sites && sites.length > 0 && (
        <section className="energy-card">
          <table className="energy-table" data-testid="sites-table">
            <thead>
              <tr>
                <th>{t('sites.name')}</th>
                <th className="num">오늘 (kWh)</th>
                <th className="num">이번 달 (kWh)</th>
                <th className="num">이번 달 최대 (kW)</th>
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
                      {s.note || '자료 없음'}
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
