import { describe, expect, it, vi } from 'vitest';

// The desktop bridge holds each project-file write until the test lets it
// go, so a second change can arrive while the first state is being written.
const files: Array<[string, string]> = [];
let inFlight = 0;
let most = 0;
const held: Array<() => void> = [];
vi.mock('../bridge', () => ({
  isDesktop: () => true,
  invoke: async (cmd: string, _path: string, name: string, text: string) => {
    if (cmd !== 'write_project_file') return '';
    most = Math.max(most, ++inFlight);
    await new Promise<void>((go) => held.push(go));
    inFlight--;
    files.push([name, text]);
  },
}));
const sentModels: unknown[] = [];
vi.mock('../api/configs', () => ({
  getConfigs: async () => ({}),
  saveConfigs: async (v: Record<string, unknown>) => void sentModels.push(v.historyModels),
}));
vi.mock('../api/tags', () => ({ getAllTags: async () => ({}) }));
vi.mock('../api/projects', () => ({ readProjectFileHttp: async () => '' }));

const { writeProjectState } = await import('./projectIO');
const { useProjectStore } = await import('./projectStore');

async function releaseAll(until: () => boolean) {
  for (let i = 0; i < 1000 && !until(); i++) {
    await new Promise((r) => setTimeout(r, 0));
    held.shift()?.();
  }
}

describe('the change-driven writes of the project state', () => {
  it('run one at a time and end with the newest state, calls made meanwhile sharing one more write', async () => {
    const model = { id: 'coll_1', name: '냉수 온도' };
    useProjectStore.setState({ project: { id: 'p', name: 'P', path: '/p' } as never, loading: false, loaded: true, historyModels: [model] });
    const first = writeProjectState();
    await releaseAll(() => held.length > 0);
    // The model is deleted while the first state is still being written.
    useProjectStore.getState().replaceData({ historyModels: [] });
    const second = writeProjectState();
    const third = writeProjectState();
    expect(third).toBe(second);
    let done = false;
    void Promise.all([first, second]).then(() => (done = true));
    await releaseAll(() => done);

    expect(most).toBe(1);
    const histories = files.filter(([name]) => name === 'history.shs').map(([, text]) => text);
    expect(histories).toEqual([JSON.stringify([model]), '[]']);
    expect(sentModels.at(-1)).toEqual([]);
    // The first write, already past its files, sends the models of now too.
    expect(sentModels).toEqual([[], []]);
  });
});
