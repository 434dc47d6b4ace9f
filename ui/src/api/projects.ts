// Project routes of the server: switching, releasing, and reading the
// current project's files.
import { call, request, type Envelope } from './client';

export async function configureProject(path: string, timeoutMs = 5000): Promise<void> {
  await call('POST', '/configure-project', { body: { path }, timeoutMs });
}

export async function closeProject(path: string): Promise<void> {
  await call('POST', '/close-project', { body: { path }, timeoutMs: 10000 });
}

export async function cleanHistory(path: string): Promise<void> {
  await call('POST', '/clean-history', { body: { path }, timeoutMs: 10000 });
}

/** A file of the server's current project; empty text when missing or refused. */
export async function readProjectFileHttp(name: string): Promise<string> {
  try {
    const r = await request<Envelope & { content?: unknown }>('GET', `/project-file?name=${encodeURIComponent(name)}`, {
      timeoutMs: 10000,
    });
    return r.status === 200 && r.body?.status === 'success' && typeof r.body.content === 'string' ? r.body.content : '';
  } catch {
    return '';
  }
}

export async function shutdownRequest(): Promise<void> {
  await request('POST', '/shutdown', { timeoutMs: 3000 }).catch(() => undefined);
}
