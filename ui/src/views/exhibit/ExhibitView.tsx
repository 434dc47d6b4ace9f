// The exhibit view: the installation's device list (edited in the editor,
// read-only elsewhere), the open and close runs over it, and the status of
// every device, checked together on a timer and one by one on request.
import { useEffect, useState } from 'react';
import { isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { DEVICE_KINDS, KIND_NAMES, lampWarnInput, pollIntervalMs, pollSecInput, type DeviceEntry, type DeviceKind } from './document';
import { useExhibitStore } from './exhibitStore';
import { ACTION_NAMES, takesPart, type RunAction } from './plan';
import './exhibit.css';

interface Ask {
  title: string;
  message: string;
  ok: string;
  onOk: () => void;
}

export function ExhibitView(props: { edit: boolean }) {
  const desktop = isDesktop();
  const loaded = useExhibitStore((s) => s.loaded);
  const autoCheck = useExhibitStore((s) => s.autoCheck);
  const pollSec = useExhibitStore((s) => s.doc.pollSec);
  const [ask, setAsk] = useState<Ask | null>(null);

  // Opening the view reads the stored list (unsaved edits of an earlier visit are kept) and checks everything once.
  useEffect(() => {
    if (!desktop) return;
    const s = useExhibitStore.getState();
    s.setAutoCheck(true);
    if (s.dirty) {
      void s.checkAll();
      return;
    }
    void s.load().then(() => useExhibitStore.getState().checkAll());
  }, [desktop]);

  useEffect(() => {
    if (!desktop || !loaded || !autoCheck) return;
    const timer = setInterval(() => {
      const s = useExhibitStore.getState();
      if (!s.running) void s.checkAll();
    }, pollIntervalMs(pollSec));
    return () => clearInterval(timer);
  }, [desktop, loaded, autoCheck, pollSec]);

  if (!desktop)
    return (
      <div className="exhibit-view exhibit-notice" data-testid="exhibit-view">
        <p>전시 장비 제어는 데스크톱 프로그램에서만 사용할 수 있습니다.</p>
      </div>
    );

  return (
    <div className="exhibit-view" data-testid="exhibit-view" data-loaded={loaded}>
      <Toolbar edit={props.edit} ask={setAsk} />
      <DeviceTable edit={props.edit} ask={setAsk} />
      <RunLog />
      {ask && (
        <DialogFrame title={ask.title} onClose={() => setAsk(null)}>
          <p>{ask.message}</p>
          <div className="dialog-buttons">
            <button
              data-testid="exhibit-confirm"
              onClick={() => {
                setAsk(null);
                ask.onOk();
              }}
            >
              {ask.ok}
            </button>
            <button onClick={() => setAsk(null)}>취소</button>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}

function Toolbar(props: { edit: boolean; ask: (a: Ask) => void }) {
  const running = useExhibitStore((s) => s.running);
  const dirty = useExhibitStore((s) => s.dirty);
  const autoCheck = useExhibitStore((s) => s.autoCheck);
  const message = useExhibitStore((s) => s.message);
  const doc = useExhibitStore((s) => s.doc);
  const [pollText, setPollText] = useState(String(doc.pollSec));
  const [lampText, setLampText] = useState(String(doc.lampWarnHours));
  useEffect(() => setPollText(String(doc.pollSec)), [doc.pollSec]);
  useEffect(() => setLampText(String(doc.lampWarnHours)), [doc.lampWarnHours]);

  const startRun = (action: RunAction) => {
    const steps = useExhibitStore.getState().prepareRun(action);
    if (!steps) return;
    const names = steps.map((s) => s.entry.name).join(' → ');
    props.ask({
      title: ACTION_NAMES[action],
      message: `${steps.length}대 장비를 ${ACTION_NAMES[action]}합니다: ${names}`,
      ok: ACTION_NAMES[action],
      onOk: () => void useExhibitStore.getState().run(action, steps),
    });
  };
  const blocked = running !== null || dirty;
  const why = dirty ? '저장하지 않은 변경이 있습니다.' : running ? `${ACTION_NAMES[running]} 진행 중` : undefined;

  return (
    <div className="exhibit-toolbar">
      <div className="exhibit-runs">
        <button className="exhibit-open" data-testid="exhibit-open" disabled={blocked} title={why} onClick={() => startRun('open')}>
          {ACTION_NAMES.open}
        </button>
        <button className="exhibit-close" data-testid="exhibit-close" disabled={blocked} title={why} onClick={() => startRun('close')}>
          {ACTION_NAMES.close}
        </button>
        <button data-testid="exhibit-check-all" onClick={() => void useExhibitStore.getState().checkAll()}>
          상태 확인
        </button>
        <label className="exhibit-inline">
          <input type="checkbox" checked={autoCheck} onChange={(e) => useExhibitStore.getState().setAutoCheck(e.target.checked)} />
          자동 확인
        </label>
      </div>
      <div className="exhibit-settings">
        <label className="exhibit-inline">
          상태 확인 주기(초)
          <input
            className="exhibit-num"
            value={pollText}
            readOnly={!props.edit}
            onChange={(e) => setPollText(e.target.value)}
            onBlur={() => useExhibitStore.getState().setTop({ pollSec: pollSecInput(pollText) })}
          />
        </label>
        <label className="exhibit-inline">
          램프 교체 시간
          <input
            className="exhibit-num"
            value={lampText}
            readOnly={!props.edit}
            onChange={(e) => setLampText(e.target.value)}
            onBlur={() => useExhibitStore.getState().setTop({ lampWarnHours: lampWarnInput(lampText) })}
          />
        </label>
        {props.edit && (
          <>
            {DEVICE_KINDS.map((k) => (
              <button key={k} data-testid={`exhibit-add-${k}`} onClick={() => useExhibitStore.getState().addDevice(k)}>
                + {KIND_NAMES[k]}
              </button>
            ))}
            <button data-testid="exhibit-save" className={dirty ? 'exhibit-dirty' : ''} onClick={() => void useExhibitStore.getState().save()}>
              저장{dirty ? ' *' : ''}
            </button>
          </>
        )}
      </div>
      {message && (
        <div className={`exhibit-message ${message.level}`} data-testid="exhibit-message">
          {message.text}
        </div>
      )}
    </div>
  );
}

function DeviceTable(props: { edit: boolean; ask: (a: Ask) => void }) {
  const devices = useExhibitStore((s) => s.doc.devices);
  if (devices.length === 0) return <p className="exhibit-empty">등록된 장비가 없습니다.</p>;
  return (
    <table className="exhibit-table" data-testid="exhibit-devices">
      <thead>
        <tr>
          <th>#</th>
          <th>사용</th>
          <th>종류</th>
          <th>이름</th>
          <th>구역</th>
          <th>주소</th>
          <th>설정</th>
          <th>대기(초)</th>
          <th>상태</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {devices.map((d, i) => (
          <DeviceRow key={d.id} entry={d} index={i} last={i === devices.length - 1} edit={props.edit} ask={props.ask} />
        ))}
      </tbody>
    </table>
  );
}

function Field(props: { entry: DeviceEntry; field: string; edit: boolean; label: string; type?: string; wide?: boolean; narrow?: boolean }) {
  const value = props.entry[props.field];
  return (
    <input
      className={props.wide ? 'exhibit-wide' : props.narrow ? 'exhibit-narrow' : undefined}
      aria-label={props.label}
      title={props.label}
      placeholder={props.label}
      type={props.type ?? 'text'}
      value={typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)}
      readOnly={!props.edit}
      onChange={(e) => useExhibitStore.getState().editDevice(props.entry.id, { [props.field]: e.target.value })}
    />
  );
}

function DeviceRow(props: { entry: DeviceEntry; index: number; last: boolean; edit: boolean; ask: (a: Ask) => void }) {
  const { entry: d, edit } = props;
  const status = useExhibitStore((s) => s.statuses[d.id]);
  const busy = useExhibitStore((s) => !!s.busy[d.id]);
  const checking = useExhibitStore((s) => !!s.checking[d.id]);
  const running = useExhibitStore((s) => s.running !== null);
  const store = useExhibitStore.getState;
  const active = takesPart(d);
  const kind = (KIND_NAMES as Record<string, string>)[d.type as DeviceKind] ?? String(d.type);

  return (
    <tr data-device-id={d.id} className={d.enabled === false ? 'exhibit-off' : undefined}>
      <td>{props.index + 1}</td>
      <td>
        <input type="checkbox" aria-label="사용" checked={d.enabled !== false} disabled={!edit} onChange={(e) => store().editDevice(d.id, { enabled: e.target.checked })} />
      </td>
      <td>{kind}</td>
      <td>
        <Field entry={d} field="name" edit={edit} label="이름" />
      </td>
      <td>
        <Field entry={d} field="zone" edit={edit} label="구역" />
      </td>
      <td>
        <Field entry={d} field="host" edit={edit} label="주소" />
      </td>
      <td>
        <div className="exhibit-kind-fields">
          {d.type === 'projector' && (
            <>
              <Field entry={d} field="port" edit={edit} label="포트 (기본 4352)" />
              <Field entry={d} field="password" edit={edit} label="비밀번호" type="password" />
            </>
          )}
          {d.type === 'pc' && (
            <>
              <Field entry={d} field="mac" edit={edit} label="MAC 주소" />
              <Field entry={d} field="broadcast" edit={edit} label="브로드캐스트 (기본 255.255.255.255)" />
              <Field entry={d} field="port" edit={edit} label="응답 확인 포트" />
            </>
          )}
          {d.type === 'artnet' && (
            <>
              <Field entry={d} field="universe" edit={edit} label="유니버스" />
              <Field entry={d} field="openScene" edit={edit} label="개관 장면" wide />
              <Field entry={d} field="closeScene" edit={edit} label="폐관 장면" wide />
            </>
          )}
        </div>
      </td>
      <td>
        <Field entry={d} field="delaySec" edit={edit} label="대기(초)" narrow />
      </td>
      <td className={`exhibit-status ${status?.level ?? ''}`} data-testid="exhibit-status" data-level={status?.level ?? ''}>
        <div>{checking ? '확인 중...' : (status?.text ?? '-')}</div>
        {status?.detail && <div className="exhibit-detail">{status.detail}</div>}
      </td>
      <td className="exhibit-actions">
        <button disabled={!active || busy || running} onClick={() => void store().switchOne(d.id, 'open')}>
          켜기
        </button>
        <button disabled={!active || busy || running || d.type === 'pc'} onClick={() => void store().switchOne(d.id, 'close')}>
          끄기
        </button>
        <button disabled={!active || checking} onClick={() => void store().checkOne(d.id)}>
          확인
        </button>
        {edit && (
          <>
            <button aria-label="위로" disabled={props.index === 0} onClick={() => store().move(d.id, -1)}>
              ▲
            </button>
            <button aria-label="아래로" disabled={props.last} onClick={() => store().move(d.id, 1)}>
              ▼
            </button>
            <button
              aria-label="삭제"
              onClick={() =>
                props.ask({ title: '장비 삭제', message: `"${d.name}" 장비를 목록에서 삭제하시겠습니까?`, ok: '삭제', onOk: () => store().deleteDevice(d.id) })
              }
            >
              삭제
            </button>
          </>
        )}
      </td>
    </tr>
  );
}

function RunLog() {
  const log = useExhibitStore((s) => s.log);
  if (log.length === 0) return null;
  return (
    <div className="exhibit-log" data-testid="exhibit-log">
      {log.map((l) => (
        <div key={l.id} className={l.level}>
          {l.text}
        </div>
      ))}
    </div>
  );
}
