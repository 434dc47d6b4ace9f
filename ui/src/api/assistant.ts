// The outside AI service of the assistant: embeddings and chat. The base
// address comes only from the server's settings (see the assistant's rules);
// the backend's session token is never sent there.
export interface ServiceReply {
  status: number;
  body: unknown;
}

export async function postService(base: string, path: '/agent/embeddings' | '/agent/scada-chat', body: unknown, timeoutMs = 60000): Promise<ServiceReply> {
  const res = await fetch(base + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
    cache: 'no-store',
    credentials: 'omit',
  });
  const text = await res.text();
  let parsed: unknown = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  return { status: res.status, body: parsed };
}
