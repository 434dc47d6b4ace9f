// A stand-in for the desktop program's side of the bridge, for browser tests
// of the desktop form: the page's host object forwards calls to Node,
// which answers the project-folder commands from real folders on disk. Other
// commands answer null.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';

export interface HostLog {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** The file the next open-file dialog "chooses". */
  openFile?: string;
  /** What save_user_settings stored, by key. */
  userSettings?: Record<string, string>;
}

const systemLog = (projectsDir: string) => join(projectsDir, '..', 'logs', 'system_log.json');

function answer(projectsDir: string, cmd: string, a: Record<string, unknown>, log: HostLog): unknown {
  switch (cmd) {
    case 'open_file':
      return log.openFile ? { canceled: false, filePath: log.openFile, content: readFileSync(log.openFile, 'utf8') } : { canceled: true };
    case 'get_projects_list':
      return existsSync(projectsDir)
        ? readdirSync(projectsDir, { withFileTypes: true })
            .filter((d) => d.isDirectory())
            .map((d) => ({ id: `local_${d.name}`, name: d.name, path: join(projectsDir, d.name), createdAt: new Date(0).toISOString() }))
        : [];
    case 'read_project_file': {
      const f = join(String(a.projectPath), String(a.filename));
      return existsSync(f) ? readFileSync(f, 'utf8') : '';
    }
    case 'write_project_file': {
      const dir = String(a.projectPath);
      const name = String(a.filename);
      mkdirSync(dir, { recursive: true });
      if (name.endsWith('.proj'))
        for (const other of readdirSync(dir)) if (other.endsWith('.proj') && other !== name) rmSync(join(dir, other));
      writeFileSync(join(dir, name), String(a.dataString));
      return null;
    }
    case 'get_alarm_history_logs':
      return [];
    case 'save_user_settings':
      (log.userSettings ??= {})[String(a.key)] = String(a.value);
      return null;
    case 'get_user_settings':
      return log.userSettings?.[String(a.key)] ?? null;
    // The system event log the programs write beside the projects, as the desktop commands keep it.
    case 'get_system_logs':
      return existsSync(systemLog(projectsDir)) ? JSON.parse(readFileSync(systemLog(projectsDir), 'utf8')) : [];
    case 'resolve_system_log': {
      const entries = JSON.parse(readFileSync(systemLog(projectsDir), 'utf8')) as Array<Record<string, unknown>>;
      entries[Number(a.index)].resolved = true;
      writeFileSync(systemLog(projectsDir), JSON.stringify(entries, null, 2));
      return null;
    }
    case 'clear_system_logs':
      rmSync(systemLog(projectsDir), { force: true });
      return null;
    case 'get_app_data_path':
      // The product folder in Documents, which holds the projects folder.
      return dirname(projectsDir);
    default:
      return null;
  }
}

/** Makes the page see a desktop host before any of its scripts run. */
export async function installDesktopHost(page: Page, corePort: number, projectsDir: string, log: HostLog = { calls: [] }): Promise<HostLog> {
  await page.exposeFunction('__e2eHostInvoke', (cmd: string, args: Record<string, unknown>) => {
    log.calls.push({ cmd, args: args ?? {} });
    try {
      return { ok: true, value: answer(projectsDir, cmd, args ?? {}, log) };
    } catch (e) {
      return { ok: false, value: String(e) };
    }
  });
  await page.addInitScript((port: number) => {
    const w = window as unknown as Record<string, unknown>;
    w.__SCADA_BACKEND_PORT__ = port;
    w.__OMBREL_WINDOW_LABEL__ = 'main';
    const call = w.__e2eHostInvoke as (c: string, a: Record<string, unknown>) => Promise<{ ok: boolean; value: unknown }>;
    w.__ombrelHost = {
      invoke: (cmd: string, args: Record<string, unknown>) =>
        call(cmd, args).then((r) => (r.ok ? r.value : Promise.reject(new Error(String(r.value))))),
      // Events reach the page's own windows as DOM events, as from the desktop program.
      emit: (event: string, payload: unknown) => {
        window.dispatchEvent(new CustomEvent(event, { detail: payload }));
        return Promise.resolve(null);
      },
    };
  }, corePort);
  return log;
}

export interface DesktopOptions {
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
  theme?: 'light' | 'dark';
  log?: HostLog;
}

/**
 * A page of the desktop form signed in to `project` with the test password,
 * its page list loaded. The desktop host keeps its projects in the service's
 * home, as the desktop program does.
 */
export async function openDesktop(
  opener: Browser | BrowserContext,
  service: { core: number; home: string; webUrl: string },
  project: string,
  o: DesktopOptions = {},
): Promise<Page> {
  const page = await opener.newPage({ viewport: o.viewport ?? { width: 1600, height: 1000 }, deviceScaleFactor: o.deviceScaleFactor ?? 1 });
  if (o.theme) await page.addInitScript((th) => localStorage.setItem('scada_theme', th), o.theme);
  await installDesktopHost(page, service.core, join(service.home, 'Documents', 'Ombrel', 'projects'), o.log);
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('select[name=project]').selectOption({ label: project });
  await page.locator('input[name=password]').fill('mirt');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
  return page;
}

/** Clicks the menu bar's menu `label` (its whole text), then its item of `command`. */
export async function openMenuItem(page: Page, label: string | RegExp, command: string): Promise<void> {
  const hasText = typeof label === 'string' ? new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) : label;
  await page.locator('.menubar > .menu > button', { hasText }).click();
  await page.locator(`.menu-items [data-command="${command}"]`).click();
}

/**
 * Opens the tag browser the way an engineer reaches it from the menus in the
 * editor: the data collection dialog's tag button. Closing the browser leaves
 * that dialog open, its model unsaved.
 */
export async function openTagBrowserInEditor(page: Page): Promise<void> {
  if (!(await page.getByTestId('collection-dialog').count())) {
    await openMenuItem(page, '도구(T)', 'tools_data_collection');
  }
  const collection = page.getByTestId('collection-dialog');
  await collection.getByRole('button', { name: /^🏷/ }).click();
  await page.getByTestId('tag-refresh').waitFor();
}
