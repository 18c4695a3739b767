import { describe, expect, it } from 'vitest';
import { makeTask } from '../testing/taskFixture';
import type { TaskList } from '../tasks/types';
import { operationFromRequest } from './operations';
import { applyQueued as applyPendingOperations, type TaskSnapshot } from './overlay';
import type { QueuedOperation } from './queuedOperation';

const at = Date.UTC(2026, 11, 15, 10, 0);
// Written as the requests an earlier version queued, which also reads them back as operations.
const op = (method: string, path: string, body?: unknown, localId?: string): QueuedOperation => ({
  id: `${method}-${path}`,
  operation: operationFromRequest(method, path, body, localId)!,
  retryCount: 0,
  createdAt: at,
});
const list = (id: string, name: string): TaskList => ({ id, name, color: '#3B82F6', order: 0, userId: 'u1', createdAt: '' });

const loaded: TaskSnapshot = {
  tasks: [makeTask({ id: 'a', title: '写周报', listId: 'l1' }), makeTask({ id: 'b', title: '买菜' })],
  lists: [list('l1', '工作')],
};

const view = ({ tasks, lists }: TaskSnapshot) => ({
  tasks: tasks.map((t) => `${t.id}:${t.title}:${t.taskState}:${t.importance}:${t.listId ?? '-'}:${t.completedAt ? 'completed' : '-'}`),
  lists: lists.map((l) => `${l.id}:${l.name}`),
});

describe('applyPendingOperations', () => {
  it.each<[string, QueuedOperation[], ReturnType<typeof view>]>([
    ['nothing pending', [], view(loaded)],
    [
      'a creation made offline appears with its local id',
      [op('POST', '/tasks', { title: '离线新建', importance: 'high' }, 'local-1')],
      { ...view(loaded), tasks: [...view(loaded).tasks, 'local-1:离线新建:todo:high:-:-'] },
    ],
    [
      'an edit and a completion show, the completion with its time',
      [op('PATCH', '/tasks/a', { title: '写周报终稿', importance: 'high' }), op('PATCH', '/tasks/a', { taskState: 'done' })],
      { ...view(loaded), tasks: ['a:写周报终稿:done:high:l1:completed', 'b:买菜:todo:medium:-:-'] },
    ],
    [
      'an edit of a record made offline follows its creation',
      [op('POST', '/tasks', { title: '草稿' }, 'local-1'), op('PATCH', '/tasks/local-1', { title: '定稿' })],
      { ...view(loaded), tasks: [...view(loaded).tasks, 'local-1:定稿:todo:medium:-:-'] },
    ],
    ['a deletion removes the task', [op('DELETE', '/tasks/b')], { ...view(loaded), tasks: ['a:写周报:todo:medium:l1:-'] }],
    [
      'a list made offline, and a deleted list leaves its tasks without a list',
      [op('POST', '/task-lists', { name: '生活', color: '#10B981' }, 'local-l'), op('DELETE', '/task-lists/l1')],
      { tasks: ['a:写周报:todo:medium:-:-', 'b:买菜:todo:medium:-:-'], lists: ['local-l:生活'] },
    ],
    ['operations it cannot show change nothing', [op('POST', '/tasks/a/reminders', { type: 'at_start' }), op('PATCH', '/tasks/zz', { title: 'x' })], view(loaded)],
  ])('%s', (_, operations, expected) => {
    expect(view(applyPendingOperations(loaded, operations))).toEqual(expected);
  });

  it('applying the queue again changes nothing, so every window can apply it to any copy', () => {
    const queue = [op('POST', '/tasks', { title: '离线新建' }, 'local-1'), op('PATCH', '/tasks/a', { taskState: 'done' }), op('DELETE', '/tasks/b')];
    const once = applyPendingOperations(loaded, queue);
    expect(view(applyPendingOperations(once, queue))).toEqual(view(once));
  });
});
