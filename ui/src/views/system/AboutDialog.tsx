// "정보": the program and its version (the desktop program's, else the page's).
import { useEffect, useState } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { PAGE_VERSION } from '../../live/health';
import { useT } from '../../messages';
import { DialogFrame } from '../../frame/DialogFrame';

export function AboutDialog(props: { onClose: () => void }) {
  const t = useT();
  const [version, setVersion] = useState(PAGE_VERSION);
  useEffect(() => {
    if (!isDesktop()) return;
    invoke<unknown>('get_app_version')
      .then((v) => typeof v === 'string' && v && setVersion(v.replace(/^v/, '')))
      .catch(() => undefined);
  }, []);
  return (
    <DialogFrame title={t('cmd.about.title')} onClose={props.onClose} width={380}>
      <div className="about" data-testid="about">
        <div className="about-product">{t('cmd.about.product')}</div>
        <div className="about-subtitle">{t('cmd.about.subtitle')}</div>
        <div data-testid="about-version">{t('cmd.about.version', version)}</div>
        {version !== PAGE_VERSION && <div className="about-page">{t('cmd.about.page', PAGE_VERSION)}</div>}
      </div>
      <div className="dialog-buttons">
        <button onClick={props.onClose}>{t('cmd.close')}</button>
      </div>
    </DialogFrame>
  );
}
