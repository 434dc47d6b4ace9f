// The detail window "전력감시 시스템" of a breaker or transformer in
// monitoring: its title and the time, the meter table of its readings, the
// protection and state lamps, and the buttons that close, open or reset it
// through the control handler of the view.
import { useEffect, useState } from 'react';
import { controlOffered, controlWrite, writeGroupOf } from '../../../canvas/controlWrite';
import { useControlStore } from '../../../canvas/controlStore';
import { sourcesOf, useLiveSnapshot } from '../../../canvas/liveValues';
import { DialogFrame } from '../../../frame/DialogFrame';
import { showToast } from '../../../live/toast';
import { useT, type MessageKey } from '../../../messages';
import { isOnValue, lookupValue } from '../../../pages/values';
import { clockTexts, detailTitle, detailWrite, reading, type DetailButton } from '../powerState';
import { usePowerDetailStore } from './detailStore';
import './powerDetail.css';

const PHASES = ['R', 'S', 'T'] as const;
const SINGLE: Array<[string, MessageKey, number]> = [
  ['pf', 'components.power.detail.pf', 1],
  ['freq', 'components.power.detail.freq', 1],
  ['kw', 'components.power.detail.kw', 1],
  ['kwh', 'components.power.detail.kwh', 1],
  ['kvar', 'components.power.detail.kvar', 1],
  ['kvarh', 'components.power.detail.kvarh', 1],
  ['temp', 'components.power.detail.temp', 1],
];

function Lamp(props: { on: boolean | null; onColour: string; offColour: string; text: string; name: string }) {
  const colour = props.on === null ? '#6b7280' : props.on ? props.onColour : props.offColour;
  return (
    <span className="power-lamp" data-lamp={props.name} data-on={props.on === null ? 'unknown' : String(props.on)}>
      <i style={{ background: colour }} />
      {props.text}
    </span>
  );
}

export function PowerDetailWindow() {
  const t = useT();
  const open = usePowerDetailStore((s) => s.open);
  const snap = useLiveSnapshot(open !== null);
  const locks = useControlStore((s) => s.locks);
  const pending = useControlStore((s) => (open ? open.comp.id in s.pending : false));
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!open) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [open]);
  if (!open) return null;
  const { comp, tagIds } = open;
  const sources = sourcesOf(snap, locks, now);
  const value = (role: string) => (tagIds[role] ? lookupValue(tagIds[role], sources) : undefined);
  const flag = (role: string) => (tagIds[role] ? isOnValue(value(role)) : null);
  const stateRole = ['sts', 'action', 'val'].find((r) => tagIds[r]);
  const closedNow = stateRole ? isOnValue(value(stateRole)) && Number(value(stateRole)) !== 2 : null;
  const clock = clockTexts(new Date(now));
  const close = () => usePowerDetailStore.getState().close();
  const press = async (button: DetailButton) => {
    const w = detailWrite(tagIds, button);
    if ('error' in w) {
      showToast({ type: 'error', message: w.error });
      return;
    }
    const group = await writeGroupOf(w.tagId, sources);
    if (group) await controlWrite(comp, group, w.tagId, w.value);
  };
  const offered = controlOffered();
  return (
    <DialogFrame title={t('components.power.detail.window')} onClose={close} width={560}>
      <div className="power-detail" data-testid="power-detail" data-comp-id={comp.id}>
        <header>
          <h3>{detailTitle(comp)}</h3>
          <time>
            {clock.date} {clock.time}
          </time>
        </header>
        <table className="power-meter-table" data-testid="power-meter-table">
          <thead>
            <tr>
              <th>{t('components.power.detail.phase')}</th>
              <th>{t('components.power.detail.voltage')}</th>
              <th>{t('components.power.detail.current')}</th>
            </tr>
          </thead>
          <tbody>
            {PHASES.map((p) => (
              <tr key={p}>
                <th>{p}</th>
                <td data-role={`v${p}`}>{reading(value(`v${p}`), 0)}</td>
                <td data-role={`i${p}`}>{reading(value(`i${p}`), 1)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <table className="power-meter-table power-meter-single">
          <tbody>
            {SINGLE.map(([role, key, d]) => (
              <tr key={role}>
                <th>{t(key)}</th>
                <td data-role={role}>{reading(value(role), d)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="power-lamps">
          <Lamp name="ocr" on={flag('ocr')} onColour="#ef4444" offColour="#16a34a" text="OCR" />
          <Lamp name="ovgr" on={flag('ovgr')} onColour="#ef4444" offColour="#16a34a" text="OVGR" />
          <Lamp name="local" on={flag('local')} onColour="#f59e0b" offColour="#3b82f6" text={flag('local') ? 'LOCAL' : 'REMOTE'} />
          <Lamp name="state" on={closedNow} onColour="#dc2626" offColour="#16a34a" text={closedNow ? 'ON' : 'OFF'} />
        </div>
        <div className="dialog-buttons">
          <button className="power-on" disabled={!offered || pending} onClick={() => void press('on')}>
            {t('components.power.detail.on')}
          </button>
          <button className="power-off" disabled={!offered || pending} onClick={() => void press('off')}>
            {t('components.power.detail.off')}
          </button>
          <button disabled={!offered || pending} onClick={() => void press('reset')}>
            {t('components.power.detail.reset')}
          </button>
          <button onClick={close}>{t('components.power.detail.close')}</button>
        </div>
      </div>
    </DialogFrame>
  );
}
