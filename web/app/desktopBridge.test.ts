import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';

type Fake = ReturnType<typeof installFakeNative>;

/** Fresh store and bridge over empty storage, with the fake shell when given. */
async function loadBridge(answers?: Parameters<typeof installFakeNative>[0]) {
  localStorage.clear();
  vi.resetModules();
  const fake = answers === undefined ? undefined : installFakeNative(answers);
  const { electronAPI, installDesktopBridge } = await import('./desktopBridge');
  const { useDesktopStore } = await import('../tasks/desktopStore');
  return { bridge: electronAPI, installDesktopBridge, store: useDesktopStore, fake: fake as Fake };
}

/** Records "sticky-notes-changed" into the fake's timeline, so order against commands shows. */
function recordPinEvents(fake: Fake) {
  const details: unknown[] = [];
  const onChange = (event: Event) => {
    details.push((event as CustomEvent).detail);
    fake.timeline.push('event:sticky-notes-changed');
  };
  window.addEventListener('sticky-notes-changed', onChange);
  return { details, stop: () => window.removeEventListener('sticky-notes-changed', onChange) };
}

afterEach(removeFakeNative);

describe('pin members', () => {
  let env: Awaited<ReturnType<typeof loadBridge>>;
  let events: ReturnType<typeof recordPinEvents>;
  beforeEach(async () => {
    env = await loadBridge({});
    events = recordPinEvents(env.fake);
  });
  afterEach(() => events.stop());

  type Store = typeof env.store;
  const pinRecords = async () => (await (await import('../lib/clientState/clientState')).clientState().load()).records;

  it.each<[string, (s: Store) => Promise<unknown>, Record<string, number>]>([
    ['nothing reported yet', async () => {}, {}],
    ['a position only', (s) => s.getState().setStickyPosition('t1', { x: 968, y: 80 }), { x: 968, y: 80 }],
    ['a size only', (s) => s.getState().setStickySize('t1', { width: 320, height: 240 }), { width: 320, height: 240 }],
    [
      'position and size',
      async (s) => {
        await s.getState().setStickyPosition('t1', { x: 0, y: 0 });
        await s.getState().setStickySize('t1', { width: 280, height: 200 });
      },
      { x: 0, y: 0, width: 280, height: 200 },
    ],
  ])('createStickyWindow passes the stored geometry: %s', async (_name, arrange, geometry) => {
    await arrange(env.store);
    await env.bridge.createStickyWindow('t1');
    expect(env.fake.calls).toEqual([{ kind: 'invoke', name: 'create_sticky_window', args: { taskId: 't1', ...geometry } }]);
  });

  it('createStickyWindow pins, announces, then calls the shell', async () => {
    await env.bridge.createStickyWindow('t1');
    expect(env.store.getState().stickyNotes.t1).toEqual({ color: '#FEF9C3', alwaysOnTop: true });
    expect(await pinRecords()).toEqual({ 'sticky:t1': { color: '#FEF9C3', alwaysOnTop: true } });
    expect(events.details).toEqual([{ taskId: 't1', isStuck: true }]);
    expect(env.fake.timeline).toEqual(['event:sticky-notes-changed', 'invoke:create_sticky_window']);
  });

  it('createStickyWindow keeps an existing pin as it was', async () => {
    await env.store.getState().setStickyColor('t1', '#DCFCE7');
    await env.bridge.createStickyWindow('t1');
    expect(env.store.getState().stickyNotes.t1.color).toBe('#DCFCE7');
  });

  it('closeStickyWindow unpins, announces, then calls the shell', async () => {
    await env.store.getState().stickTask('t1');
    await env.bridge.closeStickyWindow('t1');
    expect(env.store.getState().isStuck('t1')).toBe(false);
    expect(await pinRecords()).toEqual({});
    expect(events.details).toEqual([{ taskId: 't1', isStuck: false }]);
    expect(env.fake.timeline).toEqual(['event:sticky-notes-changed', 'invoke:close_sticky_window']);
    expect(env.fake.calls[0].args).toEqual({ taskId: 't1' });
  });

  it('toggleStickyWindow opens a new note, then closes it', async () => {
    await env.bridge.toggleStickyWindow('t1');
    expect(env.store.getState().isStuck('t1')).toBe(true);
    await env.bridge.toggleStickyWindow('t1');
    expect(env.store.getState().isStuck('t1')).toBe(false);
    expect(events.details).toEqual([
      { taskId: 't1', isStuck: true },
      { taskId: 't1', isStuck: false },
    ]);
    expect(env.fake.timeline).toEqual([
      'event:sticky-notes-changed',
      'invoke:create_sticky_window',
      'event:sticky-notes-changed',
      'invoke:close_sticky_window',
    ]);
    expect(env.fake.calls.map((c) => c.args)).toEqual([{ taskId: 't1' }, { taskId: 't1' }]);
  });

  // The board re-reads isStuck when it hears the announcement, so the store must already agree.
  it.each<[string, (b: typeof env.bridge) => Promise<unknown>, boolean, boolean]>([
    ['createStickyWindow', (b) => b.createStickyWindow('t1'), false, true],
    ['closeStickyWindow', (b) => b.closeStickyWindow('t1'), true, false],
    ['toggleStickyWindow on', (b) => b.toggleStickyWindow('t1'), false, true],
    ['toggleStickyWindow off', (b) => b.toggleStickyWindow('t1'), true, false],
  ])('%s announces only once the pin is kept', async (_name, call, pinnedBefore, pinnedAfter) => {
    if (pinnedBefore) await env.store.getState().stickTask('t1');
    const seen: boolean[] = [];
    const onChange = () => seen.push(env.bridge.isStuck('t1'));
    window.addEventListener('sticky-notes-changed', onChange);
    try {
      await call(env.bridge);
    } finally {
      window.removeEventListener('sticky-notes-changed', onChange);
    }
    expect(seen).toEqual([pinnedAfter]);
  });

  it.each<[string, (b: typeof env.bridge) => Promise<unknown>, boolean]>([
    ['createStickyWindow', (b) => b.createStickyWindow('t1'), false],
    ['closeStickyWindow', (b) => b.closeStickyWindow('t1'), true],
    ['toggleStickyWindow', (b) => b.toggleStickyWindow('t1'), false],
  ])('%s neither announces nor calls the shell when the pin cannot be stored', async (_name, call, pinnedBefore) => {
    if (pinnedBefore) await env.store.getState().stickTask('t1');
    const { clientState } = await import('../lib/clientState/clientState');
    vi.spyOn(clientState(), 'put').mockRejectedValue(new Error('disk full'));
    await expect(call(env.bridge)).rejects.toThrow('disk full');
    expect(env.store.getState().isStuck('t1')).toBe(pinnedBefore);
    expect(events.details).toEqual([]);
    expect(env.fake.calls).toEqual([]);
  });

  it('setStickyAlwaysOnTop calls the shell and leaves the store alone', async () => {
    await env.bridge.setStickyAlwaysOnTop('t1', false);
    expect(env.fake.calls).toEqual([
      { kind: 'invoke', name: 'set_sticky_always_on_top', args: { taskId: 't1', alwaysOnTop: false } },
    ]);
    expect(env.store.getState().stickyNotes).toEqual({});
    expect(await pinRecords()).toEqual({});
    expect(events.details).toEqual([]);
  });

  it('isStuck answers from the desktop store', async () => {
    await env.store.getState().stickTask('t1');
    expect([env.bridge.isStuck('t1'), env.bridge.isStuck('t2')]).toEqual([true, false]);
  });
});

describe('window controls and command wrappers', () => {
  type Bridge = Awaited<ReturnType<typeof loadBridge>>['bridge'];

  it.each<[string, (b: Bridge) => Promise<unknown>, string, string, Record<string, unknown>]>([
    ['minimizeWindow', (b) => b.minimizeWindow(), 'platform', 'window.minimize', {}],
    ['closeWindow', (b) => b.closeWindow(), 'platform', 'window.close', {}],
    ['hideWindow', (b) => b.hideWindow(), 'platform', 'window.hide', {}],
    ['openExternalUrl', (b) => b.openExternalUrl('https://example.com/a?b=1'), 'platform', 'shell.open', { url: 'https://example.com/a?b=1' }],
    ['focusMainWindow', (b) => b.focusMainWindow(), 'invoke', 'focus_main_window', {}],
    ['closeTaskModalWindow', (b) => b.closeTaskModalWindow(), 'invoke', 'close_task_modal_window', {}],
    ['sendNativeNotification', (b) => b.sendNativeNotification('提醒', '开会'), 'invoke', 'send_notification', { title: '提醒', body: '开会' }],
    ['createTaskModalWindow edit', (b) => b.createTaskModalWindow('edit', '42'), 'invoke', 'create_task_modal_window', { mode: 'edit', taskId: '42' }],
    [
      'createTaskModalWindow create with defaults',
      (b) => b.createTaskModalWindow('create', null, '2025-06-01T15:00', 'list-1'),
      'invoke',
      'create_task_modal_window',
      { mode: 'create', defaultDueDate: '2025-06-01T15:00', defaultListId: 'list-1' },
    ],
  ])('%s', async (_name, call, kind, name, args) => {
    const { bridge, fake } = await loadBridge({});
    await call(bridge);
    expect(fake.calls).toEqual([{ kind, name, args }]);
  });

  it.each([
    ['maximized', true, 'window.unmaximize'],
    ['not maximized', false, 'window.maximize'],
    ['unknown (the question fails)', new Error('refused'), 'window.maximize'],
  ])('maximizeWindow when %s', async (_name, answer, operation) => {
    const { bridge, fake } = await loadBridge({ 'window.isMaximized': answer });
    await bridge.maximizeWindow();
    expect(fake.calls.map((c) => c.name)).toEqual(['window.isMaximized', operation]);
  });

  it.each([true, false])('focusTaskModalWindow and checkTaskModalExists answer %s', async (answer) => {
    const { bridge } = await loadBridge({ focus_task_modal_window: answer, check_task_modal_exists: answer });
    expect([await bridge.focusTaskModalWindow(), await bridge.checkTaskModalExists()]).toEqual([answer, answer]);
  });

  it('passes the shell error string through', async () => {
    const { bridge } = await loadBridge({ set_sticky_always_on_top: new Error('cannot post') });
    await expect(bridge.setStickyAlwaysOnTop('t1', true)).rejects.toBe('cannot post');
  });
});

describe('outside the desktop shell', () => {
  it('installs on window and resolves commands to null while the store still changes', async () => {
    const { bridge, installDesktopBridge, store } = await loadBridge();
    installDesktopBridge();
    expect(window.electronAPI).toBe(bridge);
    await expect(bridge.createStickyWindow('t1')).resolves.toBeNull();
    await expect(bridge.minimizeWindow()).resolves.toBeNull();
    await expect(bridge.checkTaskModalExists()).resolves.toBe(false);
    expect(store.getState().isStuck('t1')).toBe(true);
    expect(JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')?.records).toEqual({
      'sticky:t1': { color: '#FEF9C3', alwaysOnTop: true },
    });
  });
});
