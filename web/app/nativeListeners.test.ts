import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';

const DEFAULTS = { color: '#FEF9C3', alwaysOnTop: true };

/** Fresh modules over the fake shell, listening as the window `label`. */
async function setUp(label = 'main') {
  vi.resetModules();
  const fake = installFakeNative();
  fake.native.label = label;
  const invoke = vi.spyOn(fake.native, 'invoke');
  const { registerNativeListeners, GEOMETRY_SETTLE_MS } = await import('./nativeListeners');
  const { useDesktopStore } = await import('../tasks/desktopStore');
  const unlisten = registerNativeListeners();
  const records = async () => ((await fake.native.invoke('state_load', {})) as { records: Record<string, unknown> }).records;
  const puts = () => invoke.mock.calls.filter(([command]) => command === 'state_put').map(([, args]) => args);
  return { fake, store: useDesktopStore, unlisten, records, puts, settle: GEOMETRY_SETTLE_MS };
}

type Env = Awaited<ReturnType<typeof setUp>>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  removeFakeNative();
});

describe('native sticky listeners in the main window', () => {
  let env: Env;
  beforeEach(async () => {
    env = await setUp();
  });
  afterEach(() => env.unlisten());

  it('"sticky:closed" unpins, removes the record and tells the board without a detail', async () => {
    await env.store.getState().stickTask('t1');
    const onChange = vi.fn();
    window.addEventListener('sticky-notes-changed', onChange);
    env.fake.fire('sticky:closed', 't1');
    await vi.waitFor(() => expect(env.store.getState().isStuck('t1')).toBe(false));
    window.removeEventListener('sticky-notes-changed', onChange);
    expect(await env.records()).toEqual({});
    expect(onChange).toHaveBeenCalledTimes(1);
    expect((onChange.mock.calls[0][0] as CustomEvent).detail).toBeNull();
  });

  // The board re-reads isStuck when it hears the event.
  it('"sticky:closed" tells the board once the pin is gone', async () => {
    await env.store.getState().stickTask('t1');
    const seen: boolean[] = [];
    const onChange = () => seen.push(env.store.getState().isStuck('t1'));
    window.addEventListener('sticky-notes-changed', onChange);
    env.fake.fire('sticky:closed', 't1');
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    window.removeEventListener('sticky-notes-changed', onChange);
    expect(seen).toEqual([false]);
  });

  it.each([
    ['sticky:moved', { taskId: 't1', x: 968, y: 80 }, { position: { x: 968, y: 80 } }],
    ['sticky:resized', { taskId: 't1', width: 320, height: 240 }, { size: { width: 320, height: 240 } }],
  ])('"%s" keeps the reported geometry once it has settled', async (event, payload, expected) => {
    await env.store.getState().setStickyColor('t1', '#DBEAFE');
    const before = env.puts().length;
    env.fake.fire(event, payload);
    await vi.advanceTimersByTimeAsync(env.settle - 1);
    expect(env.puts()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    const note = { color: '#DBEAFE', alwaysOnTop: true, ...expected };
    await vi.waitFor(() => expect(env.store.getState().stickyNotes.t1).toEqual(note));
    expect(await env.records()).toEqual({ 'sticky:t1': note });
  });

  it('several moves within the settle time keep only the last, once', async () => {
    await env.store.getState().stickTask('t1');
    const before = env.puts().length;
    for (const x of [10, 20, 30]) {
      env.fake.fire('sticky:moved', { taskId: 't1', x, y: 5 });
      await vi.advanceTimersByTimeAsync(env.settle - 50);
    }
    // The last move came env.settle - 50 ago: still settling.
    expect(env.puts()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(50);
    expect(env.puts().slice(before)).toEqual([{ key: 'sticky:t1', value: { ...DEFAULTS, position: { x: 30, y: 5 } } }]);
    await vi.waitFor(() => expect(env.store.getState().stickyNotes.t1.position).toEqual({ x: 30, y: 5 }));
  });

  it('settles moves and resizes, and different notes, each on their own', async () => {
    await env.store.getState().stickTask('a');
    await env.store.getState().stickTask('b');
    env.fake.fire('sticky:moved', { taskId: 'a', x: 1, y: 2 });
    env.fake.fire('sticky:resized', { taskId: 'a', width: 300, height: 200 });
    env.fake.fire('sticky:moved', { taskId: 'b', x: 3, y: 4 });
    await vi.advanceTimersByTimeAsync(env.settle);
    const a = { ...DEFAULTS, position: { x: 1, y: 2 }, size: { width: 300, height: 200 } };
    const b = { ...DEFAULTS, position: { x: 3, y: 4 } };
    await vi.waitFor(() => expect(env.store.getState().stickyNotes).toEqual({ a, b }));
    expect(await env.records()).toEqual({ 'sticky:a': a, 'sticky:b': b });
  });

  // The shell reports where a note was as its window goes; the pin must stay gone.
  it.each([
    ['reported before the close, still settling', ['moved', 'closed']],
    ['reported after the close', ['closed', 'moved']],
    ['reported before and after', ['moved', 'closed', 'resized']],
  ])('a geometry %s pins nothing again', async (_case, events) => {
    await env.store.getState().stickTask('t1');
    for (const event of events) {
      if (event === 'closed') env.fake.fire('sticky:closed', 't1');
      else env.fake.fire(`sticky:${event}`, event === 'moved' ? { taskId: 't1', x: 1, y: 2 } : { taskId: 't1', width: 300, height: 200 });
    }
    await vi.advanceTimersByTimeAsync(env.settle);
    await vi.waitFor(() => expect(env.store.getState().isStuck('t1')).toBe(false));
    await vi.advanceTimersByTimeAsync(env.settle);
    expect(env.store.getState().stickyNotes).toEqual({});
    expect(await env.records()).toEqual({});
  });

  it('logs a geometry that could not be kept and leaves the note as it was', async () => {
    await env.store.getState().stickTask('t1');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(env.fake.native, 'invoke').mockRejectedValue('disk full');
    env.fake.fire('sticky:moved', { taskId: 't1', x: 1, y: 2 });
    await vi.advanceTimersByTimeAsync(env.settle);
    await vi.waitFor(() => expect(error).toHaveBeenCalledOnce());
    expect(error.mock.calls[0]).toEqual(['[nativeListeners] keeping a note position failed:', 'disk full']);
    expect(env.store.getState().stickyNotes.t1).toEqual(DEFAULTS);
  });

  it.each([
    ['sticky:moved', { taskId: 't1', x: '1', y: 2 }],
    ['sticky:moved', { x: 1, y: 2 }],
    ['sticky:moved', { taskId: 't1', x: Number.NaN, y: 2 }],
    ['sticky:resized', { taskId: 't1', width: 320 }],
    ['sticky:resized', null],
    ['sticky:closed', { taskId: 't1' }],
  ])('"%s" ignores the malformed payload %j', async (event, payload) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    env.fake.fire(event, payload);
    await vi.advanceTimersByTimeAsync(env.settle);
    expect(env.store.getState().stickyNotes).toEqual({});
    expect(env.puts()).toEqual([]);
    expect(error).toHaveBeenCalledOnce();
  });

  it('the returned function removes all three listeners and drops what is still settling', async () => {
    env.fake.fire('sticky:moved', { taskId: 't1', x: 1, y: 2 });
    env.unlisten();
    expect(['sticky:closed', 'sticky:moved', 'sticky:resized'].map(env.fake.listenerCount)).toEqual([0, 0, 0]);
    await vi.advanceTimersByTimeAsync(env.settle);
    expect(env.puts()).toEqual([]);
  });
});

describe('native sticky listeners in another window', () => {
  it('keeps nothing the shell reports: the main window does', async () => {
    const env = await setUp('sticky-t1');
    try {
      await env.store.getState().stickTask('t1');
      const before = env.puts().length;
      env.fake.fire('sticky:moved', { taskId: 't1', x: 1, y: 2 });
      env.fake.fire('sticky:resized', { taskId: 't1', width: 300, height: 200 });
      env.fake.fire('sticky:closed', 't1');
      await vi.advanceTimersByTimeAsync(env.settle);
      expect(env.puts()).toHaveLength(before);
      expect(env.store.getState().stickyNotes).toEqual({ t1: DEFAULTS });
      expect(await env.records()).toEqual({ 'sticky:t1': DEFAULTS });
    } finally {
      env.unlisten();
    }
  });
});
