import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Page, PageComponent } from '../../pages/model';
import { useProjectStore } from '../../project/projectStore';

// The editor keeps its clipboard in per-window storage.
vi.stubGlobal('sessionStorage', new (class {
  private m = new Map<string, string>();
  getItem = (k: string) => this.m.get(k) ?? null;
  setItem = (k: string, v: string) => void this.m.set(k, v);
  removeItem = (k: string) => void this.m.delete(k);
})());

const { editAction, useEditorStore } = await import('./editorStore');

const comp = (id: string, label: string, x = 0): PageComponent => ({ id, type: 'Pump', label, x, y: 0, width: 50, height: 50, tags: { run: `PUMP${label.slice(-1)}.RUN` } }) as PageComponent;
const labels = () => (useProjectStore.getState().pages[0].components as PageComponent[]).map((c) => c.label);

beforeEach(() => {
  const page = { id: 'p1', name: 'main', components: [comp('a', '펌프1'), comp('b', '펌프2', 100)] } as Page;
  useProjectStore.getState().replacePages([page], { activePageId: 'p1', startupPageId: 'p1' });
  useEditorStore.getState().reset();
  useEditorStore.setState({ clipboard: null });
});

describe('edit operations shared by the keys and the menu', () => {
  it('cut takes the selection to the clipboard; paste brings it back with the next label and binding; undo steps back', () => {
    useEditorStore.getState().select(new Set(['a']));
    expect(editAction('cut')).toBe('done');
    expect(labels()).toEqual(['펌프2']);
    expect(useEditorStore.getState().clipboard?.components.map((c) => c.id)).toEqual(['a']);

    expect(editAction('paste')).toBe('done');
    const pasted = (useProjectStore.getState().pages[0].components as PageComponent[])[1];
    expect(pasted).toMatchObject({ label: '펌프3', x: 20, tags: { run: 'PUMP3.RUN' } });
    expect(useEditorStore.getState().selected).toEqual(new Set([pasted.id]));

    expect(editAction('undo')).toBe('done');
    expect(labels()).toEqual(['펌프2']);
    expect(editAction('undo')).toBe('done');
    expect(labels()).toEqual(['펌프1', '펌프2']);
    expect(editAction('undo')).toBe('nothing-to-undo');
    expect(editAction('redo')).toBe('done');
    expect(labels()).toEqual(['펌프2']);
  });

  it('delete removes only the selection', () => {
    useEditorStore.getState().select(new Set(['b']));
    expect(editAction('delete')).toBe('done');
    expect(labels()).toEqual(['펌프1']);
  });

  it.each([
    ['cut', 'no-selection'],
    ['copy', 'no-selection'],
    ['delete', 'no-selection'],
    ['paste', 'empty-clipboard'],
    ['undo', 'nothing-to-undo'],
  ] as const)('%s with nothing to act on changes nothing: %s', (action, why) => {
    expect(editAction(action)).toBe(why);
    expect(labels()).toEqual(['펌프1', '펌프2']);
  });

  it('a selection left over from another page is not acted on', () => {
    useEditorStore.getState().select(new Set(['gone']));
    expect(editAction('delete')).toBe('no-selection');
  });

  it('without an active page the edits have nothing to act on', () => {
    useProjectStore.getState().replacePages([], { activePageId: null, startupPageId: null });
    expect(editAction('paste')).toBe('no-page');
  });
});
