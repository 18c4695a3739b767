import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, type SentRequest } from '../testing/fetchDouble';
import type { Reminder } from '../tasks/types';
import { useOfflineQueue } from './queue';
import { requestOf } from './operations';
import { taskWrites } from './taskWrites';

const reminder = (id: string, type: Reminder['type'], offsetMinutes: number): Reminder => ({
  id, taskId: 't', type, offsetMinutes, channel: 'in_app', isActive: true, triggeredAt: null, createdAt: '',
});
const sent = (requests: SentRequest[]) => requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);
const initial = useOfflineQueue.getState();

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => useOfflineQueue.setState(initial, true));

describe('replacing reminders', () => {
  it('makes the new ones first, keeps those unchanged, and removes the dropped ones last', async () => {
    const double = fetchDouble((r) => envelope(r.method === 'POST' ? { id: 'r9' } : null));
    vi.stubGlobal('fetch', double.fetch);
    const current = [reminder('r1', 'before_due', 30), reminder('r2', 'at_start', 0)];
    await taskWrites.replaceReminders('t', current, [{ type: 'before_due', offsetMinutes: 30 }, { type: 'before_start', offsetMinutes: 15 }]);
    expect(sent(double.requests)).toEqual(['POST /tasks/t/reminders', 'DELETE /tasks/t/reminders/r2']);
  });

  it('a save cut off half way leaves the old reminders in place', async () => {
    const double = fetchDouble((r) => (r.method === 'POST' ? envelope(null, { code: 400, message: '提醒无效', status: 400 }) : envelope(null)));
    vi.stubGlobal('fetch', double.fetch);
    await expect(taskWrites.replaceReminders('t', [reminder('r1', 'before_due', 30)], [{ type: 'before_start', offsetMinutes: 15 }])).rejects.toThrow('提醒无效');
    expect(sent(double.requests)).toEqual(['POST /tasks/t/reminders']);
  });

  it('with the service away, both the new and the dropped reminder wait in the queue, in that order', async () => {
    vi.stubGlobal('fetch', fetchDouble(() => new TypeError('Failed to fetch')).fetch);
    await taskWrites.replaceReminders('t', [reminder('r1', 'before_due', 30)], [{ type: 'before_start', offsetMinutes: 15 }]);
    expect(useOfflineQueue.getState().operations.map((op) => `${requestOf(op.operation).method} ${requestOf(op.operation).path}`)).toEqual([
      'POST /tasks/t/reminders',
      'DELETE /tasks/t/reminders/r1',
    ]);
  });
});

describe('reads of a task made here', () => {
  it('ask the service nothing while its creation waits in the queue, and everything once it has landed', async () => {
    const double = fetchDouble(() => new TypeError('Failed to fetch'));
    vi.stubGlobal('fetch', double.fetch);
    const { taskReads } = await import('./taskWrites');
    const made = await taskWrites.createTask({ title: '离线新建' });
    await expect(Promise.all([taskReads.history(made.id), taskReads.reminders(made.id), taskReads.dependencies(made.id)])).resolves.toEqual([[], [], []]);
    expect(double.requests.filter((r) => r.method === 'GET')).toEqual([]);
    vi.stubGlobal('fetch', fetchDouble(() => envelope([{ id: 'h1' }])).fetch);
    await expect(taskReads.history('svc-1')).resolves.toEqual([{ id: 'h1' }]);
  });
});
