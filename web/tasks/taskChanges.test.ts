import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useOfflineQueue } from '../lib/offline/queue';
import { queueOperation } from '../lib/offline/queuedOperation';
import type { TaskOperation } from '../lib/offline/operations';
import { envelope, stubFetch } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import type { Task } from '../lib/tasks/types';
import { fetchTaskChanges, mergeTaskChanges } from './taskChanges';
import { useTaskStore } from './taskStore';

const initial = useTaskStore.getState();
const initialQueue = useOfflineQueue.getState();
const state = () => useTaskStore.getState();

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => {
  useTaskStore.setState(initial, true);
  useOfflineQueue.setState(initialQueue, true);
});

const task = (id: string, title = id, order = 0) => makeTask({ id, title, order });
const shown = (tasks: readonly Task[]) => tasks.map((t) => `${t.id}:${t.title}`);
const queue = (...operations: TaskOperation[]) => useOfflineQueue.setState({ operations: operations.map((op) => queueOperation(op)) });

describe('mergeTaskChanges', () => {
  const a = task('a', '甲');
  const b = task('b', '乙');
  const c = task('c', '丙');

  it.each<[string, Task[], Task[], { tasks: Task[]; goneIds: string[] }, string[]]>([
    ['a changed task replaces the shown one in place', [a, b, c], [a, b, c], { tasks: [task('b', '乙改')], goneIds: [] }, ['a:甲', 'b:乙改', 'c:丙']],
    ['a new task is added', [a], [a], { tasks: [task('n', '新')], goneIds: [] }, ['a:甲', 'n:新']],
    ['a gone task is taken away', [a, b], [a, b], { tasks: [], goneIds: ['b'] }, ['a:甲']],
    ['an id this window never had is nothing to take away', [a], [a], { tasks: [], goneIds: ['x'] }, ['a:甲']],
    [
      'a task edited here while the read ran keeps the edit',
      [a, task('b', '我改的')],
      [a, b],
      { tasks: [task('b', '服务旧的')], goneIds: [] },
      ['a:甲', 'b:我改的'],
    ],
    ['a task deleted here while the read ran stays deleted', [a], [a, b], { tasks: [task('b', '服务旧的')], goneIds: [] }, ['a:甲']],
    ['a task shown here while the read ran is not doubled', [a, task('n', '这里的')], [a], { tasks: [task('n', '服务的')], goneIds: [] }, ['a:甲', 'n:这里的']],
  ])('%s', (_name, now, before, changes, expected) => {
    expect(shown(mergeTaskChanges(now, before, changes))).toEqual(expected);
  });
});

describe('applyTaskChanges', () => {
  it('takes in another device\'s change without undoing the change queued here', () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 't1', title: '我的标题', dueDate: null })] });
    queue({ kind: 'updateTask', taskId: 't1', changes: { title: '我的标题' } });
    const dueDate = '2026-03-01T08:00:00.000Z';
    state().applyTaskChanges({ tasks: [makeTask({ id: 't1', title: '服务标题', dueDate })], goneIds: [] });
    expect(state().tasks[0]).toMatchObject({ title: '我的标题', dueDate });
  });

  it('keeps a deletion queued here, and takes a restored task out of the trash', () => {
    useTaskStore.setState({ tasks: [task('t1')], trashedTasks: [task('t2', '在回收站')] });
    queue({ kind: 'deleteTask', taskId: 't1' });
    state().applyTaskChanges({ tasks: [task('t1', '服务上的'), task('t2', '恢复了')], goneIds: [] });
    expect(shown(state().tasks)).toEqual(['t2:恢复了']);
    expect(state().trashedTasks).toEqual([]);
  });

  it('orders what it adds as a load does', () => {
    useTaskStore.setState({ tasks: [task('a', '甲', 0), task('c', '丙', 2)] });
    state().applyTaskChanges({ tasks: [task('b', '乙', 1)], goneIds: [] });
    expect(shown(state().tasks)).toEqual(['a:甲', 'b:乙', 'c:丙']);
  });
});

describe('applyLists', () => {
  it('replaces the lists as a full load does, keeping a list made here that waits in the queue', () => {
    useTaskStore.setState({ lists: [{ id: 'l1', name: '旧名', color: '#fff', order: 0 }] as never });
    queue({ kind: 'createList', localId: 'local-l', name: '离线清单', color: '#000' });
    state().applyLists([{ id: 'l2', name: '新清单', color: '#fff', order: 1 }] as never);
    expect(state().lists.map((l) => l.name)).toEqual(['新清单', '离线清单']);
  });
});

describe('fetchTaskChanges', () => {
  it('reads each task by its id: a record is changed, a 404 is gone', async () => {
    const requests = stubFetch({
      '/tasks/t%201': [() => envelope(task('t 1', '改了'))],
      '/tasks/t2': [() => envelope(null, { code: 404, message: '任务不存在', status: 404 })],
    });
    await expect(fetchTaskChanges(['t 1', 't2'])).resolves.toEqual({ tasks: [task('t 1', '改了')], goneIds: ['t2'] });
    expect(requests.map((r) => r.url.replace(/^.*?\/api\/v1/, ''))).toEqual(['/tasks/t%201', '/tasks/t2']);
  });

  it.each<[string, () => Response]>([
    ['a failing service', () => envelope(null, { code: 500, message: '数据库错误', status: 500 })],
    ['an answer that is not that task', () => envelope(task('other'))],
  ])('fails as a whole on %s', async (_name, answer) => {
    stubFetch({ '/tasks/t1': [answer], '/tasks/t2': [() => envelope(task('t2'))] });
    await expect(fetchTaskChanges(['t1', 't2'])).rejects.toThrow();
  });
});
