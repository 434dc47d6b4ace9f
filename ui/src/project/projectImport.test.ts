import { beforeEach, describe, expect, it, vi } from 'vitest';

// The desktop bridge answers as the import command does; the test follows
// which questions are asked and how the command is called again.
const calls: unknown[][] = [];
let replies: unknown[] = [];
vi.mock('../bridge', () => ({
  invoke: async (...args: unknown[]) => {
    calls.push(args);
    return args[0] === 'get_projects_list' ? [] : replies.shift();
  },
}));

const saved = new Map<string, string>();
vi.stubGlobal('localStorage', {
  getItem: (k: string) => saved.get(k) ?? null,
  setItem: (k: string, v: string) => saved.set(k, String(v)),
  removeItem: (k: string) => saved.delete(k),
});

const { importProjectBackup } = await import('./projectFolders');

describe('importing a backup', () => {
  beforeEach(() => {
    calls.length = 0;
  });

  it.each([
    ['accounts only', [{ success: false, replacesAccounts: true, accounts: ['intruder'], projectName: 'P', filePath: '/b.zip' }, { success: true, projectName: 'P' }], false, [['import_project'], ['import_project', '/b.zip', false, true]]],
    ['existing project, then accounts', [{ success: false, exists: true, projectName: 'P', filePath: '/b.zip' }, { success: false, replacesAccounts: true, accounts: ['a'], projectName: 'P', filePath: '/b.zip' }, { success: true, projectName: 'P' }], true, [['import_project'], ['import_project', '/b.zip', true], ['import_project', '/b.zip', true, true]]],
  ])('%s: the accounts are replaced only after the user agreed', async (_what, answers, asksOverwrite, expected) => {
    replies = [...answers];
    const overwrite = vi.fn(async () => true);
    const accounts = vi.fn(async () => true);
    const outcome = await importProjectBackup(overwrite, accounts);
    expect(outcome?.ok).toBe(true);
    expect(overwrite).toHaveBeenCalledTimes(asksOverwrite ? 1 : 0);
    expect(accounts).toHaveBeenCalledWith('P', answers.find((a) => 'accounts' in a)?.accounts);
    expect(calls.filter((c) => c[0] === 'import_project')).toEqual(expected);
  });

  it('a refusal of the accounts question imports nothing', async () => {
    replies = [{ success: false, replacesAccounts: true, accounts: ['intruder'], projectName: 'P', filePath: '/b.zip' }];
    expect(await importProjectBackup(async () => true, async () => false)).toBeNull();
    expect(calls.filter((c) => c[0] === 'import_project')).toEqual([['import_project']]);
  });
});
