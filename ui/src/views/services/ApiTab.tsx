// The mobile server's REST API document, with HTML and print (PDF) export.
import { useT } from '../../messages';
import { downloadText } from '../../frame/download';
import { API_ROUTES, apiHtml, type ApiRoute } from './apiDocument';
import '../../messages/services';

export function ApiTab(props: { base: string }) {
  const t = useT();
  const describe = (r: ApiRoute) => t(`mob.api.${r.what}`);
  const html = () => apiHtml({ title: t('mob.api.docTitle'), base: props.base, baseLabel: t('mob.api.base'), auth: t('mob.api.auth'), describe });
  const print = () => {
    const frame = document.createElement('iframe');
    frame.style.position = 'fixed';
    frame.style.width = '0';
    frame.style.height = '0';
    frame.style.border = '0';
    document.body.appendChild(frame);
    frame.contentDocument?.open();
    frame.contentDocument?.write(html());
    frame.contentDocument?.close();
    setTimeout(() => {
      frame.contentWindow?.print();
      setTimeout(() => frame.remove(), 1000);
    }, 500);
  };
  return (
    <div className="svc mobile-api" data-testid="mobile-api">
      <div className="svc-row">
        <div className="grow">
          <strong>{t('mob.api.title')}</strong>
          <div className="svc-muted">{t('mob.api.subtitle')}</div>
        </div>
        <button className="svc-btn" onClick={() => downloadText('Ombrel_REST_API.html', html(), 'text/html;charset=utf-8')}>
          {t('mob.api.html')}
        </button>
        <button className="svc-btn" onClick={print}>
          {t('mob.api.pdf')}
        </button>
      </div>
      <p>
        <b>{t('mob.api.base')}</b>: <code data-testid="api-base">{props.base}</code>
      </p>
      <p className="svc-muted">{t('mob.api.auth')}</p>
      <div className="svc-table">
        <table>
          <tbody>
            {API_ROUTES.map((r) => (
              <tr key={r.method + r.path}>
                <td className={`api-method m-${r.method}`}>{r.method}</td>
                <td>
                  <code>{props.base + r.path}</code>
                </td>
                <td>{describe(r)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
