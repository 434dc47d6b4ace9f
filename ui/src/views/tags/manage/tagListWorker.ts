/// <reference lib="webworker" />
// Reads the tag list for the tag management dialog off the page's thread:
// a list of tens of thousands of tags takes longer to parse than a frame,
// and the dialog reads it every few seconds. The list is handed over only
// when it differs from the last one handed over.
// Messages: {seq, apiUrl, token}; answers {seq, tags} or {seq, same: true} or {seq, error}.
import { setApiToken, useApiUrl } from '../../../api/client';
import { getAllTags } from '../../../api/tags';

const scope = self as unknown as DedicatedWorkerGlobalScope;
let last = '';

scope.onmessage = async (m: MessageEvent) => {
  const d = m.data as { seq: number; apiUrl: string; token: string | null };
  useApiUrl(d.apiUrl);
  setApiToken(d.token);
  try {
    const tags = await getAllTags();
    // The first list goes at once; what it is compared with later is made after.
    if (last === '') {
      scope.postMessage({ seq: d.seq, tags });
      last = JSON.stringify(tags);
      return;
    }
    const text = JSON.stringify(tags);
    if (text === last) {
      scope.postMessage({ seq: d.seq, same: true });
      return;
    }
    last = text;
    scope.postMessage({ seq: d.seq, tags });
  } catch (e) {
    scope.postMessage({ seq: d.seq, error: e instanceof Error ? e.message : String(e) });
  }
};
