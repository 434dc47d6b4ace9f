// The update dialog: the new version, the download's progress, the installer
// running, or the finished download waiting for a restart.
import { useT } from '../../messages';
import { DialogFrame } from '../../frame/DialogFrame';
import { openInstallerDownload, restartNow, skipVersion, updateNow, useUpdateStore, type UpdatePrompt } from '../../frame/update';

export function UpdateDialog(props: { prompt: UpdatePrompt }) {
  const t = useT();
  const { check, phase, percent, failure } = props.prompt;
  const close = () => useUpdateStore.getState().closePrompt();
  const title =
    phase === 'downloading' ? t('upd.downloading.title') : phase === 'installing' ? t('upd.installing.title') : phase === 'downloaded' ? t('upd.downloaded.title') : t('upd.available.title');
  return (
    <DialogFrame title={title} onClose={close} width={440}>
      <div className="update-dialog" data-testid="update-dialog" data-phase={phase}>
        {phase === 'available' && !failure && (
          <>
            <p>{t('upd.available.body')}</p>
            <p>{t('upd.current', check.currentVersion)}</p>
            <p className="update-latest">{t('upd.latest', check.latestVersion ?? '')}</p>
          </>
        )}
        {phase === 'available' && failure && (
          <>
            <p className="form-error" data-testid="update-failure">{failure}</p>
            <p className="update-manual">{t('upd.manual')}</p>
          </>
        )}
        {phase === 'downloading' && (
          <>
            <div className="update-progress-label">
              <span>{t('upd.progress')}</span>
              <span data-testid="update-percent">{percent}%</span>
            </div>
            <progress max={100} value={percent} />
          </>
        )}
        {phase === 'installing' && (
          <>
            <p>{t('upd.installing.line1')}</p>
            <p>{t('upd.installing.line2')}</p>
            <p>{t('upd.installing.line3')}</p>
          </>
        )}
        {phase === 'downloaded' && (
          <>
            <p>{t('upd.downloaded.line1')}</p>
            <p>{t('upd.downloaded.line2')}</p>
          </>
        )}
      </div>
      <div className="dialog-buttons">
        {phase === 'available' && !failure && (
          <>
            <button onClick={skipVersion}>{t('upd.skip')}</button>
            <button onClick={close}>{t('upd.later')}</button>
            <button className="primary" onClick={() => void updateNow()}>{t('upd.now')}</button>
          </>
        )}
        {phase === 'available' && failure && (
          <>
            <button onClick={close}>{t('cmd.cancel')}</button>
            <button className="primary" onClick={openInstallerDownload}>{t('cmd.ok')}</button>
          </>
        )}
        {phase === 'downloading' && <button onClick={close}>{t('cmd.cancel')}</button>}
        {phase === 'installing' && <button onClick={close}>{t('cmd.close')}</button>}
        {phase === 'downloaded' && (
          <>
            <button onClick={close}>{t('upd.later')}</button>
            <button className="primary" onClick={restartNow}>{t('upd.restart')}</button>
          </>
        )}
      </div>
    </DialogFrame>
  );
}
