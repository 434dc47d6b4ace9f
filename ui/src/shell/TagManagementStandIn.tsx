// Until the tag management dialog is built, its entry offers the tag browser
// and tag discovery.
import { NotBuilt } from '../frame/DialogFrame';
import { useShellStore } from '../frame/shellStore';
import { useT } from '../messages';
import type { ViewProps } from './viewTable';

export function TagManagementStandIn(props: ViewProps) {
  const t = useT();
  return (
    <NotBuilt name={props.title}>
      <button
        onClick={() => {
          props.close();
          useShellStore.getState().openTagBrowser({});
        }}
      >
        {t('shell.tagPick')}
      </button>
      <button onClick={() => useShellStore.getState().openDialog('tag_discovery')}>{t('menu.title.tag_discovery')}</button>
    </NotBuilt>
  );
}
