import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DONE_TASKS, envelope, fetchDouble, OPEN_TASKS, taskPage, type SentRequest } from '../lib/testing/fetchDouble';
import { createdId, requestOf } from '../lib/offline/operations';
import { useOfflineQueue } from '../lib/offline/queue';
import { local, makeTask } from '../lib/testing/taskFixture';
import { SYNCED_LOCAL_DATA_KEY } from './syncLocalToApi';
import { useTaskStore } from './taskStore';

const initial = useTaskStore.getState();
const initialQueue = useOfflineQueue.getState();
/** The kept changes as the requests they stand for. */
const queued = () =>
  useOfflineQueue.getState().operations.map((op) => ({ id: op.id, ...requestOf(op.operation), retryCount: op.retryCount, localId: createdId(op.operation) }));

type Answer = Response | Error;
/** Answers by "METHOD path"; anything unlisted succeeds with null. */
function serve(table: Record<string, (request: SentRequest) => Answer> = {}) {
  const double = fetchDouble((request) => {
    const key = `${request.method} ${request.url.replace(/^.*?\/api\/v1/, '')}`;
    return table[key]?.(request) ?? envelope(null);
  });
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}
/** The writes sent so far, without the loads. */
const writes = (requests: SentRequest[]) =>
  requests.filter((r) => r.method !== 'GET').map((r) => ({
    method: r.method,
    path: r.url.replace(/^.*?\/api\/v1/, ''),
    body: r.body ? JSON.parse(String(r.body)) : undefined,
  }));
const rejected = (message: string) => () => envelope(null, { code: 400, message, status: 400 });
const state = () => useTaskStore.getState();

beforeEach(() => {
  localStorage.setItem('web:corvane_access_token', '"a1"');
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 5, 10, 9, 0));
});
afterEach(() => {
  vi.useRealTimers();
  useTaskStore.setState(initial, true);
  useOfflineQueue.setState(initialQueue, true);
});

describe('optimistic updates', () => {
  it('adds the created task in order and returns it', async () => {
    serve({ 'POST /tasks': () => envelope(makeTask({ id: 'new', order: 1 })) });
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', order: 0 }), makeTask({ id: 'b', order: 2 })] });
    await expect(state().addTask({ title: '任务' })).resolves.toMatchObject({ id: 'new' });
    expect(state().tasks.map((t) => t.id)).toEqual(['a', 'new', 'b']);
  });

  it('does not add a task the service refuses, and reports its message', async () => {
    serve({ 'POST /tasks': rejected('标题不能为空') });
    await expect(state().addTask({ title: '' })).rejects.toThrow('标题不能为空');
    expect(state()).toMatchObject({ tasks: [], syncError: '标题不能为空' });
  });

  it('rolls an update back to the previous task, completedAt included', async () => {
    serve({ 'PATCH /tasks/a': rejected('更新冲突') });
    const before = [makeTask({ id: 'a', taskState: 'done', completedAt: '2026-06-01T00:00:00.000Z' })];
    useTaskStore.setState({ tasks: before });
    const shown: unknown[] = [];
    const stop = useTaskStore.subscribe(({ tasks }) => shown.push({ taskState: tasks[0].taskState, completedAt: tasks[0].completedAt }));
    await expect(state().updateTask('a', { taskState: 'todo' })).rejects.toThrow('更新冲突');
    stop();
    expect(shown).toContainEqual({ taskState: 'todo', completedAt: null });
    expect(state().tasks).toEqual(before);
    expect(state().tasks[0]).toBe(before[0]);
  });

  it('sends an update exactly as passed, setting completedAt only locally', async () => {
    const requests = serve();
    useTaskStore.setState({ tasks: [makeTask({ id: 'a' })] });
    await state().updateTask('a', { taskState: 'done' });
    expect(state().tasks[0].completedAt).toBe(new Date(2026, 5, 10, 9, 0).toISOString());
    expect(writes(requests)).toEqual([{ method: 'PATCH', path: '/tasks/a', body: { taskState: 'done' } }]);
  });

  it('rolls a deletion back and re-raises the error', async () => {
    serve({ 'DELETE /tasks/a': rejected('无权删除') });
    useTaskStore.setState({ tasks: [makeTask({ id: 'a' })] });
    await expect(state().deleteTask('a')).rejects.toThrow('无权删除');
    expect(state()).toMatchObject({ tasks: [{ id: 'a' }], syncError: '无权删除' });
  });

  it('deletes a list without rollback and leaves its tasks alone', async () => {
    serve({ 'DELETE /task-lists/l1': rejected('清单不存在') });
    useTaskStore.setState({ lists: [{ id: 'l1', name: '工作', color: '#000', order: 0, userId: 'u', createdAt: '' }], currentListId: 'l1', tasks: [makeTask({ listId: 'l1' })] });
    await expect(state().deleteList('l1')).rejects.toThrow('清单不存在');
    expect(state()).toMatchObject({ lists: [], currentListId: null, tasks: [{ listId: 'l1' }] });
  });
});

describe('a task the service no longer has', () => {
  const gone = () => envelope(null, { code: 404, message: '任务不存在', status: 404 });

  it.each<[string, () => Promise<unknown>, string, string | null]>([
    ['an update leaves it out instead of putting it back', () => state().updateTask('t1', { title: '改' }).catch(() => undefined), 'PATCH /tasks/t1', '任务不存在'],
    ['a toggle leaves it out and says why', () => state().toggleTaskStatus('t1'), 'PATCH /tasks/t1', '任务不存在'],
    ['a deletion is simply done', () => state().deleteTask('t1'), 'DELETE /tasks/t1', null],
  ])('%s', async (_name, act, request, syncError) => {
    serve({ [request]: gone });
    useTaskStore.setState({ tasks: [makeTask({ id: 't1' }), makeTask({ id: 't2' })] });
    await act();
    expect(state().tasks.map((t) => t.id)).toEqual(['t2']);
    expect(state().syncError).toBe(syncError);
  });
});

describe('showTask', () => {
  it('adds a task the store lacks in order, once even when asked twice at a time; one it holds is not asked for', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', order: 0 }), makeTask({ id: 'c', order: 2 })] });
    const requests = serve({ 'GET /tasks/b': () => envelope(makeTask({ id: 'b', title: '父任务', order: 1 })) });
    await Promise.all([state().showTask('b'), state().showTask('b')]);
    await state().showTask('a');
    expect(state().tasks.map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(requests.map((r) => r.url.replace(/^.*?\/api\/v1/, ''))).toEqual(['/tasks/b', '/tasks/b']);
  });
});

describe('toggleTaskStatus', () => {
  it.each([
    ['done to todo', 'done', 'todo'],
    ['todo to done', 'todo', 'done'],
    ['in progress to done', 'in_progress', 'done'],
  ] as const)('%s, sending the state alone', async (_name, from, to) => {
    const requests = serve();
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', taskState: from })] });
    await state().toggleTaskStatus('a');
    expect(state().tasks[0].taskState).toBe(to);
    expect(state().tasks[0].completedAt === null).toBe(to === 'todo');
    expect(writes(requests)).toEqual([{ method: 'PATCH', path: '/tasks/a', body: { taskState: to } }]);
  });

  it('puts a toggle the service refuses back, and says why', async () => {
    serve({ 'PATCH /tasks/a': rejected('任务已锁定') });
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', taskState: 'done', completedAt: '2026-06-01T00:00:00.000Z' })] });
    await state().toggleTaskStatus('a');
    expect(state()).toMatchObject({ tasks: [{ taskState: 'done', completedAt: '2026-06-01T00:00:00.000Z' }], syncError: '任务已锁定' });
  });

  it('sends nothing for an unknown id', async () => {
    const requests = serve();
    await state().toggleTaskStatus('nope');
    expect(writes(requests)).toEqual([]);
  });
});

describe('moveTask', () => {
  it.each([
    ['tomorrow 18:30 to today', local(2026, 6, 11, 18, 30), 'today', local(2026, 6, 10, 18, 30)],
    ['no due time to week, at the current clock time', null, 'week', local(2026, 6, 12, 9, 0)],
    ['any task to later clears the due time', local(2026, 6, 10, 8, 0), 'later', null],
  ] as const)('%s', async (_name, dueDate, column, expected) => {
    const requests = serve();
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', dueDate, taskState: 'in_progress' })] });
    state().moveTask('a', column);
    await vi.waitFor(() => expect(writes(requests)).toHaveLength(1));
    expect(writes(requests)[0].body).toEqual({ dueDate: expected, taskState: 'todo' });
    expect(state().tasks[0]).toMatchObject({ dueDate: expected, taskState: 'todo' });
  });

  it('ignores an unknown id', () => {
    const requests = serve();
    state().moveTask('nope', 'today');
    expect(writes(requests)).toEqual([]);
  });
});

describe('reorderInColumn', () => {
  it('renumbers the column and sends only the moved task', async () => {
    const requests = serve();
    const today = local(2026, 6, 10, 20, 0);
    useTaskStore.setState({
      tasks: [
        makeTask({ id: 'a', order: 5, dueDate: today }),
        makeTask({ id: 'b', order: 7, dueDate: today }),
        makeTask({ id: 'c', order: 9, dueDate: today }),
        makeTask({ id: 'other', order: 1, dueDate: local(2026, 6, 20) }),
      ],
    });
    await state().reorderInColumn('c', 0, 'today');
    expect(Object.fromEntries(state().tasks.map((t) => [t.id, t.order]))).toEqual({ a: 1, b: 2, c: 0, other: 1 });
    expect(writes(requests)).toEqual([{ method: 'PATCH', path: '/tasks/c', body: { order: 0 } }]);
  });
});

describe('offline answers', () => {
  const offline = () => new TypeError('Failed to fetch');

  it('creates a local task and queues the creation on a network failure', async () => {
    serve({ 'POST /tasks': offline });
    const task = await state().addTask({ title: '离线任务', order: 3 });
    expect(task).toMatchObject({ title: '离线任务', userId: 'offline', order: 3, taskState: 'todo' });
    expect(state().tasks).toEqual([task]);
    expect(queued()).toMatchObject([{ method: 'POST', path: '/tasks', body: { title: '离线任务', order: 3 }, retryCount: 0, localId: task.id }]);
    expect(queued()[0].id).toMatch(/^POST--tasks-\d+-[0-9a-f]{5}$/);
  });

  it('toggles offline without a banner and queues only the state', async () => {
    serve({ 'PATCH /tasks/a': offline });
    useTaskStore.setState({ tasks: [makeTask({ id: 'a' })] });
    await state().toggleTaskStatus('a');
    expect(state()).toMatchObject({ tasks: [{ taskState: 'done' }], syncError: null });
    expect(queued()).toMatchObject([{ method: 'PATCH', path: '/tasks/a', body: { taskState: 'done' } }]);
  });

  it('re-raises a refusal instead of queueing it, even one whose text mentions the network', async () => {
    serve({ 'POST /tasks': () => envelope(null, { code: 403, message: 'Network error: Forbidden', status: 403 }) });
    await expect(state().addTask({ title: 'x' })).rejects.toThrow('Forbidden');
    expect(queued()).toEqual([]);
  });

  it('keeps the local lists when a full load cannot reach the service', async () => {
    serve({ [`GET ${OPEN_TASKS}`]: offline, 'GET /task-lists': offline });
    useTaskStore.setState({ tasks: [makeTask({ id: 'keep' })] });
    await state().loadFromApi();
    expect(state()).toMatchObject({ tasks: [{ id: 'keep' }], syncError: null, isLoading: false });
  });
});

describe('trash', () => {
  it('restores offline at once with the task open and undeleted, and queues the restore', async () => {
    serve({ 'POST /tasks/a/restore': () => new TypeError('Failed to fetch') });
    useTaskStore.setState({ trashedTasks: [makeTask({ id: 'a', taskState: 'done', deletedAt: '2026-06-01T00:00:00.000Z' })] });
    await state().restoreTask('a');
    expect(state()).toMatchObject({ trashedTasks: [], tasks: [{ id: 'a', taskState: 'todo', deletedAt: null }] });
    expect(queued()).toMatchObject([{ method: 'POST', path: '/tasks/a/restore' }]);
  });

  it('removes a permanently deleted row before the call and keeps it removed on failure', async () => {
    serve({ 'DELETE /tasks/a/permanent': rejected('任务不存在') });
    useTaskStore.setState({ trashedTasks: [makeTask({ id: 'a' })] });
    await state().permanentDeleteTask('a');
    expect(state()).toMatchObject({ trashedTasks: [], syncError: '任务不存在' });
  });
});

describe('friendly errors', () => {
  it('says the platform is offline for a network failure that was not queued', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    serve({ 'GET /tasks/trash/page?limit=1000': () => new TypeError('Failed to fetch') });
    await state().loadTrash();
    expect(state().syncError).toBe('当前离线，请检查网络连接后重试');
  });
});

describe('syncLocalToApi', () => {
  it('copies local data once per device, reusing a list of the same name', async () => {
    let created = 0;
    const requests = serve({
      [`GET ${OPEN_TASKS}`]: () => taskPage(),
      [`GET ${DONE_TASKS}`]: () => taskPage(),
      'GET /task-lists': () => envelope([{ id: 'svc-l', name: '工作', color: '#000', order: 0 }]),
      'POST /tasks': () => envelope(makeTask({ id: `svc-${++created}` })),
    });
    useTaskStore.setState({
      lists: [{ id: 'loc-l', name: '工作', color: '#111', order: 0, userId: 'guest', createdAt: '' }],
      tasks: [makeTask({ id: 'a', listId: 'loc-l', taskState: 'done' })],
      trashedTasks: [makeTask({ id: 'b' })],
    });
    await state().syncLocalToApi();
    expect(writes(requests).map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /tasks', 'PATCH /tasks/svc-1', 'POST /tasks', 'DELETE /tasks/svc-2',
    ]);
    expect(writes(requests)[0].body).toMatchObject({ listId: 'svc-l', taskState: 'done' });
    expect(localStorage.getItem(SYNCED_LOCAL_DATA_KEY)).toBe('1');
    expect(state().isSyncingToApi).toBe(false);

    useTaskStore.setState({ tasks: [makeTask({ id: 'c' })] });
    await state().syncLocalToApi();
    expect(writes(requests)).toHaveLength(4);
  });
  it('gives each subtask the id of its parent’s copy, parents first, whatever the stored order', async () => {
    let created = 0;
    const requests = serve({
      [`GET ${OPEN_TASKS}`]: () => taskPage(),
      [`GET ${DONE_TASKS}`]: () => taskPage(),
      'GET /task-lists': () => envelope([]),
      'POST /tasks': () => envelope(makeTask({ id: `svc-${++created}` })),
    });
    useTaskStore.setState({
      lists: [],
      tasks: [
        makeTask({ id: 'grandchild', parentId: 'child' }),
        makeTask({ id: 'child', parentId: 'root' }),
        makeTask({ id: 'root' }),
        makeTask({ id: 'orphan', parentId: 'gone' }),
      ],
      trashedTasks: [],
    });
    await state().syncLocalToApi();
    const bodies = writes(requests).map((r) => r.body as { title: string; parentId: string | null });
    expect(bodies.map((b) => b.parentId)).toEqual([null, null, 'svc-1', 'svc-3']);
  });
});

describe('persistence', () => {
  it('writes the subset in the envelope and drops trashed tasks when storage is full', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    setItem.mockImplementationOnce(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    useTaskStore.setState({ tasks: [makeTask({ id: 'a' })], trashedTasks: [makeTask({ id: 'b' })], searchQuery: 'x' });
    const stored = JSON.parse(localStorage.getItem('corvane-task-store')!);
    expect(stored.version).toBe(0);
    expect(stored.state).toMatchObject({ tasks: [{ id: 'a' }], trashedTasks: [], searchQuery: 'x', priorityFilter: null });
    expect(warn).toHaveBeenCalledWith('[taskStore] localStorage quota exceeded, clearing trashed tasks to free space');
    expect(state().trashedTasks).toHaveLength(1);
  });
});
