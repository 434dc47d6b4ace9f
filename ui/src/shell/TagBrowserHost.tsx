// The tag browser as the view table's entry: it answers the request that a
// view left in the frame store.
import { useShellStore } from '../frame/shellStore';
import { TagBrowser } from '../views/tags/TagBrowser';

export function TagBrowserHost() {
  const request = useShellStore((s) => s.tagBrowser);
  if (!request) return null;
  return (
    <TagBrowser
      request={request}
      onClose={(r) => {
        useShellStore.getState().openTagBrowser(null);
        if (r) request.onChoose?.(r.id, r.record);
      }}
    />
  );
}
