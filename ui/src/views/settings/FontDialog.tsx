// "폰트 설정": the font of the whole interface, applied as soon as it is chosen.
import { useT } from '../../messages';
import { DialogFrame } from '../../frame/DialogFrame';
import { FONTS, fontStack, useFontStore } from '../../frame/font';

export function FontDialog(props: { onClose: () => void }) {
  const t = useT();
  const family = useFontStore((s) => s.family);
  return (
    <DialogFrame title={t('font.title')} onClose={props.onClose} width={420}>
      <fieldset className="choice-list" data-testid="font-choice">
        <legend>{t('font.label')}</legend>
        {FONTS.map((f) => (
          <label key={f.family || 'system'} className="inline">
            <input type="radio" name="font" value={f.family} checked={family === f.family} onChange={() => useFontStore.getState().setFamily(f.family)} />
            <span style={{ fontFamily: fontStack(f.family) ?? undefined }}>{t(f.caption)}</span>
          </label>
        ))}
      </fieldset>
      <p className="font-sample">{t('font.sample')}</p>
      <div className="dialog-buttons">
        <button onClick={props.onClose}>{t('cmd.close')}</button>
      </div>
    </DialogFrame>
  );
}
