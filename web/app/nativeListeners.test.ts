import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';

async function setUp() {
  localStorage.clear();
  vi.resetModules();
  const fake = installFakeNative();
  const { registerNativeListeners } = await import('./nativeListeners');
  const { useDesktopStore } = await import('../tasks/desktopStore');
  const unlisten = registerNativeListeners();
  return { fake, store: useDesktopStore, unlisten };
}

const persistedNotes = () => JSON.parse(localStorage.getItem('corvane-desktop-store') ?? 'null')?.state.stickyNotes;

describe('native sticky listeners', () => {
  let env: Awaited<ReturnType<typeof setUp>>;
  beforeEach(async () => {
    env = await setUp();
  });
  afterEach(() => {
    env.unlisten();
    removeFakeNative();
  });

  it('"sticky:closed" unpins and tells the board without a detail', () => {
    env.store.getState().stickTask('t1');
    const onChange = vi.fn();
    window.addEventListener('sticky-notes-changed', onChange);
    env.fake.fire('sticky:closed', 't1');
    window.removeEventListener('sticky-notes-changed', onChange);
    expect(env.store.getState().isStuck('t1')).toBe(false);
    expect(persistedNotes()).toEqual({});
    expect(onChange).toHaveBeenCalledTimes(1);
    expect((onChange.mock.calls[0][0] as CustomEvent).detail).toBeNull();
  });

  it.each([
    ['sticky:moved', { taskId: 't1', x: 968, y: 80 }, { position: { x: 968, y: 80 } }],
    ['sticky:resized', { taskId: 't1', width: 320, height: 240 }, { size: { width: 320, height: 240 } }],
  ])('"%s" stores the reported geometry', (event, payload, expected) => {
    env.store.getState().setStickyColor('t1', '#DBEAFE');
    env.fake.fire(event, payload);
    const note = { color: '#DBEAFE', alwaysOnTop: true, ...expected };
    expect(env.store.getState().stickyNotes.t1).toEqual(note);
    expect(persistedNotes()).toEqual({ t1: note });
  });

  it.each([
    ['sticky:moved', { taskId: 't1', x: '1', y: 2 }],
    ['sticky:moved', { x: 1, y: 2 }],
    ['sticky:resized', { taskId: 't1', width: 320 }],
    ['sticky:resized', null],
  ])('"%s" ignores the malformed payload %j', (event, payload) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    env.fake.fire(event, payload);
    expect(env.store.getState().stickyNotes).toEqual({});
    expect(error).toHaveBeenCalledOnce();
  });

  it('the returned function removes all three listeners', () => {
    env.unlisten();
    expect(['sticky:closed', 'sticky:moved', 'sticky:resized'].map(env.fake.listenerCount)).toEqual([0, 0, 0]);
  });
});
