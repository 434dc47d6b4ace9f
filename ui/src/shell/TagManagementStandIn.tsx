// Until the tag management dialog is built, its entry offers the tag browser.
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
    </NotBuilt>
  );
}
