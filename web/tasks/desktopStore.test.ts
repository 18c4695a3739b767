import { beforeEach, describe, expect, it, vi } from 'vitest';

const KEY = 'corvane-desktop-store';
const DEFAULTS = { color: '#FEF9C3', alwaysOnTop: true };

/** A fresh store module, created over whatever local storage holds now. */
async function loadStore(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEY, stored);
  vi.resetModules();
  return (await import('./desktopStore')).useDesktopStore;
}

const storedEnvelope = () => JSON.parse(localStorage.getItem(KEY) ?? 'null');

describe('desktop store operations', () => {
  let store: Awaited<ReturnType<typeof loadStore>>;
  beforeEach(async () => {
    store = await loadStore();
  });

  it('pins a task with the default note', () => {
    store.getState().stickTask('t1');
    expect(store.getState().stickyNotes).toEqual({ t1: DEFAULTS });
    expect(store.getState().isStuck('t1')).toBe(true);
  });

  it('keeps an existing pin unchanged when pinned again', () => {
    store.getState().setStickyColor('t1', '#DBEAFE');
    store.getState().setStickyPosition('t1', { x: 10, y: 20 });
    const before = store.getState().stickyNotes.t1;
    store.getState().stickTask('t1');
    expect(store.getState().stickyNotes.t1).toBe(before);
  });

  it.each([
    ['setStickyColor', '#DCFCE7', { color: '#DCFCE7' }],
    ['setStickyAlwaysOnTop', false, { alwaysOnTop: false }],
    ['setStickyPosition', { x: 968, y: 80 }, { position: { x: 968, y: 80 } }],
    ['setStickySize', { width: 320, height: 240 }, { size: { width: 320, height: 240 } }],
  ] as const)('%s creates a missing entry from the defaults', (operation, value, expected) => {
    (store.getState()[operation] as (id: string, v: unknown) => void)('t1', value);
    expect(store.getState().stickyNotes.t1).toEqual({ ...DEFAULTS, ...expected });
  });

  it('setters change only their own member of an existing entry', () => {
    const s = () => store.getState();
    s().setStickyColor('t1', '#FFFFFF');
    s().setStickyAlwaysOnTop('t1', false);
    s().setStickyPosition('t1', { x: 1, y: 2 });
    s().setStickySize('t1', { width: 300, height: 220 });
    s().setStickyColor('t1', '#FCE7F3');
    expect(s().stickyNotes.t1).toEqual({
      color: '#FCE7F3',
      alwaysOnTop: false,
      position: { x: 1, y: 2 },
      size: { width: 300, height: 220 },
    });
  });

  it('keeps only x/y and width/height of what it is given', () => {
    store.getState().setStickyPosition('t1', { x: 1, y: 2, taskId: 't1' } as never);
    store.getState().setStickySize('t1', { width: 3, height: 4, taskId: 't1' } as never);
    expect(store.getState().stickyNotes.t1).toEqual({ ...DEFAULTS, position: { x: 1, y: 2 }, size: { width: 3, height: 4 } });
  });

  it('toggles a pin both ways and reports the new state', () => {
    expect(store.getState().toggleSticky('t1')).toBe(true);
    expect(store.getState().isStuck('t1')).toBe(true);
    expect(store.getState().toggleSticky('t1')).toBe(false);
    expect(store.getState().stickyNotes).toEqual({});
  });

  it('unpins one task and leaves the others', () => {
    store.getState().stickTask('a');
    store.getState().stickTask('b');
    store.getState().unstickTask('a');
    expect(Object.keys(store.getState().stickyNotes)).toEqual(['b']);
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])(
    'does not take the inherited name %s for a pin',
    (taskId) => {
      expect(store.getState().isStuck(taskId)).toBe(false);
      expect(store.getState().toggleSticky(taskId)).toBe(true);
      expect(store.getState().isStuck(taskId)).toBe(true);
    },
  );
});

describe('desktop store persistence', () => {
  it('writes the envelope with exactly the pins and the pending operations', async () => {
    const store = await loadStore();
    store.getState().stickTask('t1');
    store.getState().setStickySize('t1', { width: 300, height: 220 });
    store.getState().setOffline(true);
    expect(storedEnvelope()).toEqual({
      state: { stickyNotes: { t1: { ...DEFAULTS, size: { width: 300, height: 220 } } }, pendingOperations: [] },
      version: 0,
    });
  });

  it('rewrites the envelope after an unpin', async () => {
    const store = await loadStore();
    store.getState().stickTask('t1');
    store.getState().unstickTask('t1');
    expect(storedEnvelope().state.stickyNotes).toEqual({});
  });

  const note = { color: '#DBEAFE', alwaysOnTop: false, position: { x: 80, y: 296 } };
  const operation = { id: 'PATCH--tasks-42-1-abcde', method: 'PATCH', path: '/tasks/42', retryCount: 0, createdAt: 1 };

  it.each([
    [
      'a version 0 envelope',
      { state: { stickyNotes: { t1: note }, pendingOperations: [operation] }, version: 0 },
      { stickyNotes: { t1: note }, pendingOperations: [operation] },
    ],
    [
      'a stored isOffline, which is not restored',
      { state: { stickyNotes: { t1: note }, pendingOperations: [], isOffline: true }, version: 0 },
      { stickyNotes: { t1: note }, pendingOperations: [] },
    ],
    ['fields of the wrong shape', { state: { stickyNotes: [], pendingOperations: {} }, version: 0 }, {}],
    ['an envelope of another version', { state: { stickyNotes: { t1: note } }, version: 1 }, {}],
  ])('restores %s at creation', async (_name, envelope, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadStore(JSON.stringify(envelope));
    expect(store.getState()).toMatchObject({ stickyNotes: {}, pendingOperations: [], isOffline: false, ...expected });
  });

  it('starts empty from unreadable storage and overwrites it on the next change', async () => {
    const store = await loadStore('{not json');
    expect(store.getState().stickyNotes).toEqual({});
    store.getState().stickTask('t1');
    expect(storedEnvelope()).toEqual({ state: { stickyNotes: { t1: DEFAULTS }, pendingOperations: [] }, version: 0 });
  });
});
