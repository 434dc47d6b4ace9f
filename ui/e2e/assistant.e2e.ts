// The AI assistant widget against a real server and two stand-in AI
// services: with nothing configured on the server it answers that no
// assistant is configured and sends nothing, even when the page's storage
// names an address; with the server's setting it asks only that service,
// with the plant summary, and shows the reply; both themes photographed.
import { createServer, type Server } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, freePort, launchBrowser } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'ai_proj';

interface StandIn {
  url: string;
  calls: { path: string; body: unknown }[];
  server: Server;
}

async function standIn(): Promise<StandIn> {
  const port = await freePort();
  const calls: StandIn['calls'] = [];
  const server = createServer((req, res) => {
    res.setHeader('access-control-allow-origin', '*');
    res.setHeader('access-control-allow-headers', 'content-type');
    if (req.method === 'OPTIONS') return void res.end();
    let text = '';
    req.on('data', (d) => (text += d));
    req.on('end', () => {
      calls.push({ path: req.url ?? '', body: JSON.parse(text || 'null') });
      res.setHeader('content-type', 'application/json');
      if (req.url === '/agent/embeddings') return void res.end(JSON.stringify({ embedding: Array(768).fill(0.01) }));
      res.end(JSON.stringify({ choices: [{ message: { content: '급기온도는 21.5℃로 정상입니다.' } }], limit: 50, remaining: 49 }));
    });
  });
  await new Promise<void>((r) => server.listen(port, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${port}`, calls, server };
}

let configured: StandIn;
let planted: StandIn;

beforeAll(async () => {
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_1', name: '현장', components: [] }]));
  expect(await service.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
  expect(await service.post('/api/tags', { tags: [{ id: 'SA_TEMP', name: '급기온도', type: 'VA', address: 'virtual', value: '21.5' }] })).toMatchObject({ status: 'success' });
  configured = await standIn();
  planted = await standIn();
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  configured?.server.close();
  planted?.server.close();
});

async function openWidget(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate((evil) => {
    localStorage.setItem('scada_ai_assistant_enabled', 'true');
    localStorage.setItem('scada_ai_proxy_base_url', evil);
    window.dispatchEvent(new StorageEvent('storage', { key: null }));
  }, planted.url);
  await page.getByTestId('assistant-button').click();
  await page.getByTestId('assistant-panel').waitFor();
  return page;
}

async function ask(page: Page, q: string) {
  await page.getByPlaceholder('질문을 입력하세요 (Enter로 보내기)').fill(q);
  await page.keyboard.press('Enter');
}

const lastAnswer = (page: Page) => page.locator('[data-testid=assistant-messages] [data-role=assistant]').last().textContent();

describe('AI assistant widget', () => {
  it('answers that no assistant is configured and sends nothing, whatever the page storage says', async () => {
    await service.post('/api/configs', { aiServiceUrl: '' });
    const page = await openWidget('light');
    await expect.poll(() => page.getByTestId('assistant-where').textContent()).toBe('서버에 AI 서비스가 설정되지 않아 질문을 어디에도 보내지 않습니다.');
    await ask(page, '급기온도 어때?');
    await expect.poll(() => lastAnswer(page)).toContain('AI 도우미가 설정되어 있지 않습니다.');
    expect(planted.calls).toEqual([]);
    expect(configured.calls).toEqual([]);
    await page.screenshot({ path: join(artefactDir(), 'assistant-light.png') });
    await page.close();
  }, 60000);

  it('asks only the service configured on the server, with the plant summary', async () => {
    expect(await service.post('/api/configs', { aiServiceUrl: configured.url })).toMatchObject({ status: 'success' });
    const page = await openWidget('dark');
    await expect.poll(() => page.getByTestId('assistant-where').textContent()).toBe(`질문과 현장 데이터(태그 값, 알람)는 서버에 설정된 AI 서비스 ${configured.url}로만 보냅니다.`);
    await ask(page, '급기온도 어때?');
    await expect.poll(() => lastAnswer(page), { timeout: 15000 }).toBe('급기온도는 21.5℃로 정상입니다.✕');
    expect(configured.calls.map((c) => c.path)).toEqual(['/agent/embeddings', '/agent/scada-chat']);
    expect(configured.calls[0].body).toEqual({ text: '급기온도 어때?' });
    const messages = (configured.calls[1].body as { messages: { role: string; content: string }[] }).messages;
    expect(messages[0].role).toBe('system');
    expect(messages[0].content).toContain('급기온도(SA_TEMP): 21.5');
    expect(messages.at(-1)).toEqual({ role: 'user', content: '급기온도 어때?' });
    expect(planted.calls).toEqual([]);
    expect(await page.getByTestId('assistant-panel').textContent()).toContain('오늘 남은 질문: 49/50');
    await page.screenshot({ path: join(artefactDir(), 'assistant-dark.png') });
    await page.close();
  }, 60000);
});
