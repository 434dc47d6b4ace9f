// A web page plug-in over the whole page. The page runs in a sandbox
// without the application's origin, so it cannot reach the application's
// window, its session or the desktop bridge, nor navigate the window away;
// only http and https addresses are loaded.
import { t } from '../../messages';
import { safeFrameUrl } from './dashboardLogic';
import '../../messages/energy';

export function PluginFrame(props: { url: unknown }) {
  const url = safeFrameUrl(props.url);
  if (!url)
    return (
      <div className="dash-frame-refused" data-testid="plugin-refused">
        {t('dash.webOnly')}
      </div>
    );
  return (
    <iframe
      className="dash-frame"
      data-testid="plugin-frame"
      title={url}
      src={url}
      sandbox="allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox"
      referrerPolicy="no-referrer"
      allow=""
    />
  );
}
