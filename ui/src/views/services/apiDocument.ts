// The mobile server's REST API document: the routes it serves, under the
// tunnel address when one is set, as rows for the dialog and as a
// self-contained HTML page for export.

export interface ApiRoute {
  method: 'GET' | 'PUT';
  path: string;
  /** Message key of the description. */
  what: 'tags' | 'tagsByType' | 'count' | 'write' | 'health';
}

export const API_ROUTES: readonly ApiRoute[] = [
  { method: 'GET', path: '/api/tags', what: 'tags' },
  ...['ai', 'ao', 'di', 'do', 'av', 'dv'].map((t) => ({ method: 'GET' as const, path: `/api/tags/${t}`, what: 'tagsByType' as const })),
  { method: 'GET', path: '/api/tags/count', what: 'count' },
  { method: 'PUT', path: '/api/tags/<type>/<id>', what: 'write' },
  { method: 'GET', path: '/health', what: 'health' },
];

/** The document's base: the tunnel address when set, else the local address and port. */
export function apiBase(tunnel: string, localAddress: string, port: number): string {
  const t = tunnel.trim().replace(/\/+$/, '');
  return t !== '' ? t : `http://${localAddress}:${port}`;
}

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

/** A standalone page of the document; every text is escaped, nothing of it runs. */
export function apiHtml(p: { title: string; base: string; baseLabel: string; auth: string; describe: (r: ApiRoute) => string }): string {
  const rows = API_ROUTES.map(
    (r) => `<tr><td class="m">${esc(r.method)}</td><td><code>${esc(p.base + r.path)}</code></td><td>${esc(p.describe(r))}</td></tr>`,
  ).join('\n');
  return `<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>${esc(p.title)}</title>
<style>body{font-family:'Noto Sans KR','Malgun Gothic',sans-serif;margin:32px;color:#0f172a}table{border-collapse:collapse;width:100%}td,th{border:1px solid #cbd5e1;padding:6px 8px;text-align:left}td.m{font-weight:bold}code{font-size:13px}</style>
</head><body>
<h1>${esc(p.title)}</h1>
<p><b>${esc(p.baseLabel)}</b>: <code>${esc(p.base)}</code></p>
<p>${esc(p.auth)}</p>
<table><thead><tr><th>Method</th><th>URL</th><th></th></tr></thead><tbody>
${rows}
</tbody></table>
</body></html>`;
}
