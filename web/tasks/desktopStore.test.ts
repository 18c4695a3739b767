import { beforeEach, describe, expect, it, vi } from 'vitest';
import { localClientState, type ClientStateBackend } from '../lib/clientState/backend';
import { clientState, resetClientState } from '../lib/clientState/clientState';
import { pinsOf, useDesktopStore, type StickyNoteState } from './desktopStore';

const DEFAULTS = { color: '#FEF9C3', alwaysOnTop: true };

const store = useDesktopStore;
const s = () => store.getState();
const storedRecords = async () => (await clientState().load()).records;

type Operation = 'stickTask' | 'unstickTask' | 'toggleSticky' | 'setStickyColor' | 'setStickyAlwaysOnTop' | 'setStickyPosition' | 'setStickySize';
const run = (operation: Operation, taskId: string, value?: unknown) =>
  (s()[operation] as (id: string, v?: unknown) => Promise<unknown>)(taskId, value);

/** Local storage underneath, with every put held until the test lets it through. */
function heldBackend() {
  const inner = localClientState();
  const held: { key: string; value: unknown; release: () => void; fail: (error: unknown) => void }[] = [];
  const backend: ClientStateBackend = {
    ...inner,
    put: (key, value) =>
      new Promise<void>((resolve, reject) => {
        held.push({ key, value, release: () => inner.put(key, value).then(resolve, reject), fail: reject });
      }),
  };
  resetClientState(backend);
  return held;
}

beforeEach(() => {
  store.setState({ stickyNotes: {} });
});

describe('desktop store operations', () => {
  it('pins a task with the default note', async () => {
    await s().stickTask('t1');
    expect(s().stickyNotes).toEqual({ t1: DEFAULTS });
    expect(s().isStuck('t1')).toBe(true);
  });

  it('keeps an existing pin unchanged when pinned again, without writing it', async () => {
    await s().setStickyColor('t1', '#DBEAFE');
    await s().setStickyPosition('t1', { x: 10, y: 20 });
    const before = s().stickyNotes.t1;
    const put = vi.spyOn(clientState(), 'put');
    await s().stickTask('t1');
    expect(s().stickyNotes.t1).toBe(before);
    expect(put).not.toHaveBeenCalled();
  });

  it('unpinning a task that is not pinned writes nothing', async () => {
    const put = vi.spyOn(clientState(), 'put');
    await s().unstickTask('t1');
    expect(put).not.toHaveBeenCalled();
    expect(s().stickyNotes).toEqual({});
  });

  it.each([
    ['setStickyColor', '#DCFCE7', { color: '#DCFCE7' }],
    ['setStickyAlwaysOnTop', false, { alwaysOnTop: false }],
    ['setStickyPosition', { x: 968, y: 80 }, { position: { x: 968, y: 80 } }],
    ['setStickySize', { width: 320, height: 240 }, { size: { width: 320, height: 240 } }],
  ] as const)('%s creates a missing entry from the defaults', async (operation, value, expected) => {
    await run(operation, 't1', value);
    expect(s().stickyNotes.t1).toEqual({ ...DEFAULTS, ...expected });
    expect(await storedRecords()).toEqual({ 'sticky:t1': { ...DEFAULTS, ...expected } });
  });

  const allMembers = {
    color: '#FCE7F3',
    alwaysOnTop: false,
    position: { x: 1, y: 2 },
    size: { width: 300, height: 220 },
  };

  it('setters change only their own member of an existing entry', async () => {
    await s().setStickyColor('t1', '#FFFFFF');
    await s().setStickyAlwaysOnTop('t1', false);
    await s().setStickyPosition('t1', { x: 1, y: 2 });
    await s().setStickySize('t1', { width: 300, height: 220 });
    await s().setStickyColor('t1', '#FCE7F3');
    expect(s().stickyNotes.t1).toEqual(allMembers);
    expect(await storedRecords()).toEqual({ 'sticky:t1': allMembers });
  });

  // A note that is moved and resized at once reports both in the same moment.
  it('keeps every member when setters run without waiting for each other', async () => {
    await Promise.all([
      s().setStickyColor('t1', '#FCE7F3'),
      s().setStickyAlwaysOnTop('t1', false),
      s().setStickyPosition('t1', { x: 1, y: 2 }),
      s().setStickySize('t1', { width: 300, height: 220 }),
    ]);
    expect(s().stickyNotes.t1).toEqual(allMembers);
    expect(await storedRecords()).toEqual({ 'sticky:t1': allMembers });
  });

  it('keeps only x/y and width/height of what it is given', async () => {
    await s().setStickyPosition('t1', { x: 1, y: 2, taskId: 't1' } as never);
    await s().setStickySize('t1', { width: 3, height: 4, taskId: 't1' } as never);
    const note = { ...DEFAULTS, position: { x: 1, y: 2 }, size: { width: 3, height: 4 } };
    expect(s().stickyNotes.t1).toEqual(note);
    expect(await storedRecords()).toEqual({ 'sticky:t1': note });
  });

  it('toggles a pin both ways and reports the new state', async () => {
    await expect(s().toggleSticky('t1')).resolves.toBe(true);
    expect(s().isStuck('t1')).toBe(true);
    await expect(s().toggleSticky('t1')).resolves.toBe(false);
    expect(s().stickyNotes).toEqual({});
  });

  it('unpins one task and leaves the others', async () => {
    await s().stickTask('a');
    await s().stickTask('b');
    await s().unstickTask('a');
    expect(Object.keys(s().stickyNotes)).toEqual(['b']);
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])(
    'does not take the inherited name %s for a pin',
    async (taskId) => {
      expect(s().isStuck(taskId)).toBe(false);
      await expect(s().toggleSticky(taskId)).resolves.toBe(true);
      expect(s().isStuck(taskId)).toBe(true);
      expect(Object.keys(s().stickyNotes)).toEqual([taskId]);
      expect(Object.keys(await storedRecords())).toEqual([`sticky:${taskId}`]);
      await expect(s().toggleSticky(taskId)).resolves.toBe(false);
      expect(s().stickyNotes).toEqual({});
      expect(await storedRecords()).toEqual({});
    },
  );
});

describe('durable pin records', () => {
  it('stores a pin under sticky:<id> and unpinning removes the record', async () => {
    await s().stickTask('t1');
    expect(await storedRecords()).toEqual({ 'sticky:t1': DEFAULTS });
    await s().unstickTask('t1');
    expect(await storedRecords()).toEqual({});
  });

  it('writes to the local client state outside the shell', async () => {
    await s().stickTask('t1');
    expect(JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')).toEqual({
      records: { 'sticky:t1': DEFAULTS },
      queue: [],
    });
  });

  it.each<[string, Operation, unknown, Record<string, StickyNoteState>]>([
    ['stickTask', 'stickTask', undefined, { t1: DEFAULTS }],
    ['toggleSticky on', 'toggleSticky', undefined, { t1: DEFAULTS }],
    ['setStickyColor', 'setStickyColor', '#DCFCE7', { t1: { ...DEFAULTS, color: '#DCFCE7' } }],
    ['setStickyAlwaysOnTop', 'setStickyAlwaysOnTop', false, { t1: { ...DEFAULTS, alwaysOnTop: false } }],
    ['setStickyPosition', 'setStickyPosition', { x: 5, y: 6 }, { t1: { ...DEFAULTS, position: { x: 5, y: 6 } } }],
    ['setStickySize', 'setStickySize', { width: 7, height: 8 }, { t1: { ...DEFAULTS, size: { width: 7, height: 8 } } }],
  ])('%s shows the pin only once its record is stored', async (_name, operation, value, expected) => {
    const held = heldBackend();
    const done = run(operation, 't1', value);
    await vi.waitFor(() => expect(held).toHaveLength(1));
    expect(held.map(({ key, value: stored }) => [key, stored])).toEqual([['sticky:t1', expected.t1]]);
    expect(s().stickyNotes).toEqual({});
    held[0].release();
    await done;
    expect(s().stickyNotes).toEqual(expected);
  });

  it.each<[string, Operation]>([
    ['unstickTask', 'unstickTask'],
    ['toggleSticky off', 'toggleSticky'],
  ])('%s drops the pin only once its record is removed', async (_name, operation) => {
    await s().stickTask('t1');
    const held = heldBackend();
    const done = run(operation, 't1');
    await vi.waitFor(() => expect(held).toHaveLength(1));
    expect(held.map(({ key, value }) => [key, value])).toEqual([['sticky:t1', null]]);
    expect(s().stickyNotes).toEqual({ t1: DEFAULTS });
    held[0].release();
    await done;
    expect(s().stickyNotes).toEqual({});
  });

  it('leaves the state as it was when storing fails, and passes the failure on', async () => {
    await s().stickTask('t1');
    const held = heldBackend();
    const colour = s().setStickyColor('t1', '#DCFCE7');
    const pin = s().stickTask('t2');
    await vi.waitFor(() => expect(held).toHaveLength(2));
    held.forEach(({ fail }) => fail(new Error('disk full')));
    await expect(colour).rejects.toThrow('disk full');
    await expect(pin).rejects.toThrow('disk full');
    expect(s().stickyNotes).toEqual({ t1: DEFAULTS });
  });

  it('keeps two pins as two records, and changing one writes only its own', async () => {
    await s().stickTask('a');
    await s().stickTask('b');
    const put = vi.spyOn(clientState(), 'put');
    await s().setStickyColor('a', '#DCFCE7');
    await s().unstickTask('a');
    expect(put.mock.calls.map(([key]) => key)).toEqual(['sticky:a', 'sticky:a']);
    expect(await storedRecords()).toEqual({ 'sticky:b': DEFAULTS });
  });

  it("does not undo another window's change to a different pin", async () => {
    await s().stickTask('a');
    await s().stickTask('b');
    // Another window moves b; this one has not heard of it yet.
    await clientState().put('sticky:b', { ...DEFAULTS, position: { x: 9, y: 9 } });
    await s().setStickyColor('a', '#DCFCE7');
    expect(await storedRecords()).toEqual({
      'sticky:a': { ...DEFAULTS, color: '#DCFCE7' },
      'sticky:b': { ...DEFAULTS, position: { x: 9, y: 9 } },
    });
  });

  it('leaves records other than pins alone', async () => {
    await clientState().put('deviceId', 'dev-1');
    await s().stickTask('t1');
    await s().unstickTask('t1');
    expect(await storedRecords()).toEqual({ deviceId: 'dev-1' });
  });

  it('shows what a fresh window reads back, replacing the pins it had', async () => {
    await s().setStickyPosition('a', { x: 1, y: 2 });
    await s().setStickyColor('b', '#DBEAFE');
    const written = s().stickyNotes;
    store.setState({ stickyNotes: { stale: DEFAULTS } });
    s().showStoredPins(await storedRecords());
    expect(s().stickyNotes).toEqual(written);
    expect(s().isStuck('stale')).toBe(false);
  });
});

describe('pinsOf', () => {
  const note = { color: '#DBEAFE', alwaysOnTop: false, position: { x: 80, y: 296 } };

  it.each<[string, Record<string, unknown>, Record<string, StickyNoteState>]>([
    ['pins by task id', { 'sticky:t1': note, 'sticky:42': DEFAULTS }, { t1: note, '42': DEFAULTS }],
    ['a task id that contains the prefix', { 'sticky:sticky:x': DEFAULTS }, { 'sticky:x': DEFAULTS }],
    ['records under other keys', { deviceId: 'dev-1', 'auth.user': { id: 'u1' }, t1: DEFAULTS, 'Sticky:t2': DEFAULTS, 'xsticky:t3': DEFAULTS }, {}],
    ['a value that is not an object', { 'sticky:a': 'yes', 'sticky:b': true, 'sticky:c': null, 'sticky:d': [DEFAULTS] }, {}],
    ['a colour that is not text', { 'sticky:a': { color: 1, alwaysOnTop: true } }, {}],
    ['always-on-top that is not a boolean', { 'sticky:a': { color: '#FFF', alwaysOnTop: 'true' } }, {}],
    ['a missing member', { 'sticky:a': { color: '#FFF' }, 'sticky:b': { alwaysOnTop: true } }, {}],
    ['good and bad records together', { 'sticky:good': note, 'sticky:bad': { color: '#FFF' }, other: note }, { good: note }],
  ])('%s', (_name, records, expected) => {
    expect(pinsOf(records)).toEqual(expected);
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])('reads a pin for the inherited name %s as its own', (taskId) => {
    const pins = pinsOf({ [`sticky:${taskId}`]: note });
    expect(Object.keys(pins)).toEqual([taskId]);
    expect(Object.getPrototypeOf(pins)).toBe(Object.prototype);
    s().showStoredPins({ [`sticky:${taskId}`]: note });
    expect(s().isStuck(taskId)).toBe(true);
    expect(s().stickyNotes[taskId]).toEqual(note);
  });

  it('shows no pin for an inherited name that has no record', () => {
    s().showStoredPins({});
    expect(['constructor', 'toString', '__proto__', 'hasOwnProperty'].map((id) => s().isStuck(id))).toEqual([false, false, false, false]);
  });
});
