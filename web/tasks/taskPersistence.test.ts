import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTask } from '../lib/testing/taskFixture';
import { flushTaskSnapshot, MAX_STORED_TASKS, restoreTaskState, TASK_STORE_KEY, tasksToStore, type PersistedTaskState } from './taskPersistence';
import { useTaskStore } from './taskStore';

const initial = useTaskStore.getState();
afterEach(() => useTaskStore.setState(initial, true));

const empty: PersistedTaskState = { tasks: [], lists: [], trashedTasks: [], currentListId: null, searchQuery: '', priorityFilter: null };
const list = { id: 'l1', name: '工作', color: '#000', order: 0, userId: 'guest', createdAt: '' };

describe('restoring the persisted task state', () => {
  it('keeps the records but never the search text or the filter', () => {
    const restored = restoreTaskState(
      { tasks: [makeTask({ id: 'a' })], lists: [list], trashedTasks: [], currentListId: 'l1', searchQuery: '会议', priorityFilter: 'high' },
      empty,
    );
    expect(restored).toMatchObject({ tasks: [{ id: 'a' }], lists: [list], currentListId: 'l1', searchQuery: '', priorityFilter: null });
  });

  it.each([['task-1'], ['task-done']])('discards old sample data (a guest task %s)', (id) => {
    const restored = restoreTaskState(
      { tasks: [makeTask({ id: 'real' }), makeTask({ id, userId: 'guest' })], lists: [list], trashedTasks: [makeTask()], currentListId: 'l1' },
      empty,
    );
    expect(restored).toMatchObject({ tasks: [], lists: [], trashedTasks: [], currentListId: null });
  });

  it('ignores fields of the wrong shape', () => {
    expect(restoreTaskState({ tasks: 'x', currentListId: 7 }, empty)).toEqual(empty);
  });
});

describe('the stored snapshot of a large account', () => {
  const now = new Date(2026, 5, 10, 12).getTime();
  const daysAgo = (days: number) => new Date(now - days * 86_400_000).toISOString();
  // 2400 done long ago, then 300 open, 200 done this week; one old done task pinned with a subtask.
  const account = () => [
    ...Array.from({ length: 2400 }, (_, i) => makeTask({ id: `old-${i}`, taskState: 'done', completedAt: daysAgo(30 + i) })),
    ...Array.from({ length: 300 }, (_, i) => makeTask({ id: `open-${i}` })),
    ...Array.from({ length: 200 }, (_, i) => makeTask({ id: `recent-${i}`, taskState: 'done', completedAt: daysAgo(i % 7) })),
    makeTask({ id: 'sub-of-pinned', parentId: 'old-2399', taskState: 'done', completedAt: daysAgo(90) }),
  ];

  it('keeps a small account whole', () => {
    const tasks = [makeTask({ id: 'a', taskState: 'done', completedAt: daysAgo(400) })];
    expect(tasksToStore(tasks, new Set(), now)).toBe(tasks);
  });

  it('keeps pinned notes\' tasks and subtasks, every open task and the week\'s done ones, then the older ones up to the bound', () => {
    const tasks = account();
    const stored = tasksToStore(tasks, new Set(['old-2399']), now);
    const ids = new Set(stored.map((t) => t.id));
    expect(stored).toHaveLength(MAX_STORED_TASKS);
    for (const id of ['old-2399', 'sub-of-pinned', 'open-0', 'open-299', 'recent-0', 'recent-199', 'old-0']) expect(ids).toContain(id);
    expect(ids).not.toContain('old-2398');
    // In the order the store holds them.
    expect(stored.map((t) => t.id)).toEqual(tasks.filter((t) => ids.has(t.id)).map((t) => t.id));
  });

  it('writes the bounded snapshot while the store holds every task, and rewrites nothing for a change outside it', () => {
    const tasks = account();
    useTaskStore.setState({ tasks });
    const stored = JSON.parse(localStorage.getItem(TASK_STORE_KEY)!).state.tasks as unknown[];
    expect(stored).toHaveLength(MAX_STORED_TASKS);
    expect(useTaskStore.getState().tasks).toHaveLength(tasks.length);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    useTaskStore.setState({ isLoading: true, syncError: '网络恢复中，正在同步...' });
    expect(setItem).not.toHaveBeenCalled();
    useTaskStore.setState({ searchQuery: '报告' });
    expect(setItem).toHaveBeenCalledTimes(1);
  });
});

describe('writing the snapshot when the window is idle', () => {
  let idle: (() => void)[] = [];
  const storedTitles = () => (JSON.parse(localStorage.getItem(TASK_STORE_KEY) ?? 'null')?.state.tasks as { title: string }[] | undefined)?.map((t) => t.title);
  const setTitle = (title: string) => useTaskStore.setState({ tasks: [makeTask({ id: 'a', title })] });

  beforeEach(() => {
    idle = [];
    vi.stubGlobal('requestIdleCallback', (callback: () => void) => idle.push(callback));
  });
  afterEach(() => {
    useTaskStore.setState(initial, true);
    flushTaskSnapshot();
  });

  it('writes nothing in the change itself, then the last state once for several changes', () => {
    setTitle('一');
    setTitle('二');
    expect(storedTitles()).toBeUndefined();
    expect(idle).toHaveLength(1);
    idle[0]();
    expect(storedTitles()).toEqual(['二']);
    setTitle('三');
    expect(idle).toHaveLength(2);
  });

  it('writes at once while the window is hidden', () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    setTitle('一');
    expect(storedTitles()).toEqual(['一']);
    expect(idle).toHaveLength(0);
  });

  it.each<[string, () => void]>([
    ['hidden', () => {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
    }],
    ['closed', () => window.dispatchEvent(new Event('pagehide'))],
  ])('writes at once when the window is %s', (_name, leave) => {
    setTitle('一');
    leave();
    expect(storedTitles()).toEqual(['一']);
  });
});
