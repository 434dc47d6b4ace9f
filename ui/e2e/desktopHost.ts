// A stand-in for the desktop program's side of the bridge, for browser tests
// of the desktop form: the page's host object forwards calls to Node,
// which answers the project-folder commands from real folders on disk. Other
// commands answer null.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';

export interface HostLog {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** The file the next open-file dialog "chooses". */
  openFile?: string;
  /** The files the next multiple-file dialog "chooses". */
  openFiles?: string[];
  /** What save_user_settings stored, by key. */
  userSettings?: Record<string, string>;
  /** The installed templates folder that get_templates lists. */
  templatesDir?: string;
  /** The graphics folder that get_svg_symbols lists. */
  graphicsDir?: string;
  /** The folder the next folder dialog "chooses". */
  folder?: string;
  /** What set_window_prefs stored, by user; get_window_prefs answers it. */
  windowPrefs?: Record<string, unknown>;
}

/** get_svg_symbols as the desktop program answers it: every image file, by category folder. */
function listSymbols(dir: string | undefined): unknown[] {
  if (!dir || !existsSync(dir)) return [];
  const out: unknown[] = [];
  const add = (file: string, filename: string, category: string) => {
    const m = /^(.*)\.(svg|png|jpe?g|webp)$/i.exec(filename);
    if (!m) return;
    const svg = m[2].toLowerCase() === 'svg';
    const mime = m[2].toLowerCase() === 'jpg' ? 'jpeg' : m[2].toLowerCase();
    out.push({ id: m[1], filename, type: svg ? 'svg' : 'raster', category, ...(svg ? { content: readFileSync(file, 'utf8') } : { src: `data:image/${mime};base64,${readFileSync(file).toString('base64')}` }) });
  };
  for (const d of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    if (d.isDirectory()) for (const f of readdirSync(join(dir, d.name)).sort()) add(join(dir, d.name, f), f, d.name);
    else add(join(dir, d.name), d.name, 'Uncategorized');
  }
  return out;
}

/** get_templates as the desktop program answers it: every parsing .sgx file, with its folder when it lies in one. */
function listTemplates(dir: string | undefined): unknown[] {
  if (!dir || !existsSync(dir)) return [];
  const out: unknown[] = [];
  const read = (file: string, filename: string, folder?: string) => {
    try {
      const v = JSON.parse(readFileSync(file, 'utf8').replace(/^\uFEFF/, '')) as Record<string, unknown>;
      out.push({ ...v, filename, ...(folder ? { folderCategory: folder } : {}) });
    } catch {
      // Not a template: left out.
    }
  };
  for (const d of readdirSync(dir, { withFileTypes: true })) {
    if (d.isDirectory()) {
      for (const f of readdirSync(join(dir, d.name))) if (f.endsWith('.sgx')) read(join(dir, d.name, f), f, d.name);
    } else if (d.name.endsWith('.sgx')) read(join(dir, d.name), d.name);
  }
  return out;
}

// The AI studio's file commands over real folders. Drawings are "converted"
// by handing their bytes back: the tests' drawings hold DXF text already.
function studioScan(dir: string, out: { file: string; size: number; mtime: number }[] = []) {
  for (const d of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, d.name);
    if (d.isDirectory()) studioScan(p, out);
    else if (/\.(xlsx|xls|xlsm|dwg)$/i.test(d.name) && !d.name.startsWith('~$')) {
      const st = statSync(p);
      out.push({ file: p, size: st.size, mtime: Math.floor(st.mtimeMs) });
    }
  }
  return out;
}

const systemLog = (projectsDir: string) => join(projectsDir, '..', 'logs', 'system_log.json');

function answer(projectsDir: string, cmd: string, a: Record<string, unknown>, log: HostLog): unknown {
  switch (cmd) {
    case 'open_file':
      return log.openFile ? { canceled: false, filePath: log.openFile, content: readFileSync(log.openFile, 'utf8') } : { canceled: true };
    case 'open_files_multiple':
      return log.openFiles ? { canceled: false, files: log.openFiles.map((f) => ({ filePath: f, content: readFileSync(f, 'utf8') })) } : { canceled: true };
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
    case 'get_templates':
      return listTemplates(log.templatesDir);
    case 'get_svg_symbols':
      return listSymbols(log.graphicsDir);
    case 'save_user_settings':
      (log.userSettings ??= {})[String(a.key)] = String(a.value);
      return null;
    case 'get_user_settings':
      return log.userSettings?.[String(a.key)] ?? null;
    case 'set_window_prefs':
      (log.windowPrefs ??= {})[String(a.userId)] = a.prefs;
      return true;
    case 'get_window_prefs':
      return log.windowPrefs?.[String(a.userId)] ?? { palette: true, sidebar: true };
    // The system event log the programs write beside the projects, as the desktop commands keep it.
    case 'get_system_logs':
      return existsSync(systemLog(projectsDir)) ? JSON.parse(readFileSync(systemLog(projectsDir), 'utf8')) : [];
    case 'resolve_system_log': {
      const entries = JSON.parse(readFileSync(systemLog(projectsDir), 'utf8')) as Array<Record<string, unknown>>;
      entries[Number(a.index)].resolved = true;
      writeFileSync(systemLog(projectsDir), JSON.stringify(entries, null, 2));
      return null;
    }
    case 'select_folder':
      return log.folder ?? null;
    case 'open_external_folder':
      return null;
    case 'ai_studio_scan':
      return studioScan(String(a.root));
    case 'ai_studio_read_file':
    case 'ai_studio_dwg_to_dxf':
      return Array.from(readFileSync(String(a.path)));
    case 'ai_studio_autocad_path':
      return 'stand-in converter';
    case 'ai_studio_save': {
      const dir = join(projectsDir, '..', 'ai_studio', String(a.site));
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, String(a.name)), Uint8Array.from(a.data as number[]));
      return join(dir, String(a.name));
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
