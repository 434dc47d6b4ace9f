// "도움말": the in-application help, one section at a time with a picture of
// the screen it explains; a picture opens enlarged on a press.
import { useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { HELP_KEYS, HELP_SECTIONS } from './helpContent';
import './help.css';
import '../../messages/help';

export function HelpDialog(props: { onClose: () => void }) {
  const t = useT();
  const [id, setId] = useState(HELP_SECTIONS[0].id);
  const [enlarged, setEnlarged] = useState<string | null>(null);
  const section = HELP_SECTIONS.find((s) => s.id === id) ?? HELP_SECTIONS[0];

  return (
    <DialogFrame
      title={t('menu.title.help_view')}
      onClose={() => (enlarged ? setEnlarged(null) : props.onClose())}
      width={1100}
      height={760}
    >
      <div className="help" data-testid="help">
        <nav className="help-toc" aria-label={t('help.contents')}>
          {HELP_SECTIONS.map((s, i) => (
            <button key={s.id} type="button" aria-current={s.id === section.id ? 'true' : undefined} data-section={s.id} onClick={() => setId(s.id)}>
              {i + 1}. {t(s.title)}
            </button>
          ))}
        </nav>
        <article className="help-body" data-section={section.id}>
          <h2>{t(section.title)}</h2>
          <p>{t(section.body)}</p>
          {section.id === 'keys' && (
            <table className="help-keys">
              <tbody>
                {HELP_KEYS.map((k) => (
                  <tr key={k.does}>
                    <td>{typeof k.keys === 'string' ? t(k.keys) : k.keys.map((key) => <kbd key={key}>{key}</kbd>)}</td>
                    <td>{t(k.does)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {section.shot && (
            <figure>
              <button type="button" className="help-shot" title={t('help.enlarge')} onClick={() => setEnlarged(section.shot!)}>
                <img src={section.shot} alt={t(section.title)} />
              </button>
            </figure>
          )}
        </article>
        {enlarged && (
          <button type="button" className="help-enlarged" data-testid="help-enlarged" onClick={() => setEnlarged(null)}>
            <img src={enlarged} alt={t(section.title)} />
          </button>
        )}
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={props.onClose}>
          {t('help.close')}
        </button>
      </div>
    </DialogFrame>
  );
}
