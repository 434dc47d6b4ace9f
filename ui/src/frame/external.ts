// Opening an address outside the program: the system's browser through the
// desktop program's opener, else a new browser tab.
import { invoke, isDesktop } from '../bridge';

export async function openExternal(url: string): Promise<void> {
  if (isDesktop()) {
    await invoke('plugin:opener|open_url', { url });
    return;
  }
  window.open(url, '_blank', 'noopener');
}
