// "경보이력": the alarm history this window has seen. A double click goes to
// the page that shows the entry's tag.
import { useEffect } from 'react';
import { openAlarmWindow } from '../../auth/handover';
import { DialogFrame } from '../../frame/DialogFrame';
import { useAlarmStore } from '../../live/alarmStore';
import { clearToasts } from '../../live/toast';
import { useT } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import { AlarmList } from './AlarmList';
import { pageOfTag, type AlarmRow } from './alarmListLogic';

export function AlarmHistoryDialog(props: { onClose: () => void }) {
  const t = useT();
  const history = useAlarmStore((s) => s.history);
  useEffect(() => clearToasts(), []);
  const open = (r: AlarmRow) => {
    const { pages, wiresheet, activePageId, setActivePage } = useProjectStore.getState();
    const page = pageOfTag(pages, wiresheet, r.tagName);
    if (!page) return;
    if (page !== activePageId) setActivePage(page);
    props.onClose();
  };
  return (
    <DialogFrame title={t('menu.title.alarm_history')} onClose={props.onClose} width={1200} height={800}>
      <div className="alarm-dialog" data-testid="alarm-history">
        <AlarmList rows={history} empty={t('alarms.history.empty')} onAck={(id) => useAlarmStore.getState().acknowledge(id)} onOpen={open} />
        <div className="dialog-buttons">
          <button onClick={() => void openAlarmWindow()}>{t('alarms.history.openWindow')}</button>
          <button onClick={props.onClose}>{t('cmd.close')}</button>
        </div>
      </div>
    </DialogFrame>
  );
}
