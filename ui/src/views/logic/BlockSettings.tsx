// A block's settings: name, description, tag, constant, pin modes, input
// defaults and pin names. "확인" applies them, "취소" and the close button
// discard; a default that is not a number keeps the dialog open with its
// field marked.
import { useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { useT } from '../../messages';
import { BY_TYPE, TAG_KINDS, isIo, isVirtual, pinsEditable } from './catalogue';
import { outputsOf } from './geometry';
import { applySettings, draftOf, type LogicNode, type SettingsDraft, type Sheet } from './sheet';
import '../../messages/logic';

const badNumber = (text: string) => text.trim() !== '' && !Number.isFinite(Number(text));

export function BlockSettings(p: { node: LogicNode; sheet: Sheet; warnings: readonly string[]; tagName: (id: string) => string | null; onOk: (n: LogicNode) => void; onCancel: () => void }) {
  const t = useT();
  const { node } = p;
  const type = BY_TYPE.get(node.type);
  const [d, setD] = useState<SettingsDraft>(() => draftOf(node));
  const [tried, setTried] = useState(false);
  const set = (patch: Partial<SettingsDraft>) => setD((x) => ({ ...x, ...patch }));
  const setPin = (i: number, patch: Partial<SettingsDraft['pins'][number]>) => setD((x) => ({ ...x, pins: x.pins.map((r, j) => (j === i ? { ...r, ...patch } : r)) }));
  const wiredFrom = (pin: string) => {
    const w = p.sheet.connections.find((c) => c.toNode === node.id && c.toPin === pin);
    if (!w) return null;
    const src = p.sheet.nodes.find((n) => n.id === w.fromNode);
    return `${src?.label ?? w.fromNode}.${w.fromPin}`;
  };
  const errors = {
    constant: node.type === 'Constant' && badNumber(d.constant),
    pins: d.pins.map((r) => badNumber(r.value)),
  };
  const ok = () => {
    setTried(true);
    if (errors.constant || errors.pins.some(Boolean)) return;
    p.onOk(applySettings(node, d));
  };
  const editable = pinsEditable(node.type);
  const name = d.tagId.trim() ? p.tagName(d.tagId.trim()) : null;

  return (
    <DialogFrame title={t('ws.settings.title', type?.caption ?? node.type)} onClose={p.onCancel} width={460}>
      <form
        className="ws-settings"
        data-testid="block-settings"
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !(e.target instanceof HTMLTextAreaElement)) {
            e.preventDefault();
            ok();
          }
        }}
      >
        {p.warnings.map((w) => (
          <p key={w} className="form-error">
            {w}
          </p>
        ))}
        <label>
          {t('ws.settings.label')}
          <input name="label" value={d.label} onChange={(e) => set({ label: e.target.value })} autoFocus />
        </label>
        <label>
          {t('ws.settings.description')}
          <textarea name="description" rows={2} value={d.description} onChange={(e) => set({ description: e.target.value })} />
        </label>
        {isIo(node.type) && (
          <label>
            {t('ws.settings.tagId')}
            <span className="ws-row">
              <input name="tagId" value={d.tagId} onChange={(e) => set({ tagId: e.target.value })} />
              <button
                type="button"
                onClick={() =>
                  useShellStore.getState().openTagBrowser({ current: d.tagId || null, filterTypes: [...(TAG_KINDS[node.type] ?? [])], onChoose: (id) => set({ tagId: id }) })
                }
              >
                {t('ws.settings.find')}
              </button>
            </span>
            {d.tagId.trim() !== '' &&
              (name !== null ? (
                <span className="ws-muted" data-testid="tag-name">
                  {t('ws.settings.tagName')} {name}
                </span>
              ) : (
                <span className="form-error">{t('ws.settings.tagMissing')}</span>
              ))}
          </label>
        )}
        {node.type === 'Constant' && (
          <label>
            {t('ws.settings.constant')}
            <input name="constant" inputMode="decimal" value={d.constant} aria-invalid={tried && errors.constant} onChange={(e) => set({ constant: e.target.value })} />
            {tried && errors.constant && <span className="form-error">{t('ws.settings.notNumber')}</span>}
          </label>
        )}
        {isVirtual(node.type) && (
          <fieldset className="choice-list">
            <legend>{t('ws.settings.pinMode')}</legend>
            <label className="inline">
              <input type="checkbox" name="showInput" checked={d.showInput} onChange={(e) => set({ showInput: e.target.checked })} />
              {t('ws.settings.pinIn')}
            </label>
            <label className="inline">
              <input type="checkbox" name="showOutput" checked={d.showOutput} onChange={(e) => set({ showOutput: e.target.checked })} />
              {t('ws.settings.pinOut')}
            </label>
            <span className="ws-muted">{t('ws.settings.pinHint')}</span>
          </fieldset>
        )}
        {(d.pins.length > 0 || editable) && (
          <fieldset className="choice-list">
            <legend>{t('ws.settings.defaults')}</legend>
            {d.pins.map((r, i) => {
              const from = wiredFrom(r.name);
              return (
                <div className="ws-pin-row" key={i} data-pin={r.name}>
                  {editable ? (
                    <input className="ws-pin-name" aria-label="pin" value={r.name} onChange={(e) => setPin(i, { name: e.target.value })} />
                  ) : (
                    <span className="ws-pin-name">{r.name}</span>
                  )}
                  {from ? (
                    <span className="ws-muted">← {from}</span>
                  ) : (
                    <input
                      name={`default-${r.name}`}
                      inputMode="decimal"
                      placeholder={t('ws.settings.defaultPlaceholder')}
                      value={r.value}
                      aria-invalid={tried && errors.pins[i]}
                      onChange={(e) => setPin(i, { value: e.target.value })}
                    />
                  )}
                  {editable && (
                    <button type="button" aria-label="×" onClick={() => setD((x) => ({ ...x, pins: x.pins.filter((_, j) => j !== i) }))}>
                      ×
                    </button>
                  )}
                  {tried && errors.pins[i] && <span className="form-error">{t('ws.settings.notNumber')}</span>}
                </div>
              );
            })}
            {editable && (
              <button type="button" onClick={() => setD((x) => ({ ...x, pins: [...x.pins, { name: `in${x.pins.length + 1}`, value: '' }] }))}>
                {t('ws.settings.addPin')}
              </button>
            )}
          </fieldset>
        )}
        <div className="ws-muted">
          {t('ws.settings.outputs')}: {outputsOf(node).join(', ') || '-'}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={p.onCancel}>
            {t('ws.cancel')}
          </button>
          <button type="submit" className="primary">
            {t('ws.ok')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
