import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import type { ServiceNotification } from '../../lib/api/notificationApi';
import { useLiveStatus } from '../../lib/live/liveStatus';
import { useOfflineQueue } from '../../lib/offline/queue';
import { queueOperation } from '../../lib/offline/queuedOperation';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { DONE_TASKS, envelope, OPEN_TASKS, stubFetch, taskPage } from '../../lib/testing/fetchDouble';
import { makeTask } from '../../lib/testing/taskFixture';
import { WINDOW_EVENTS } from '../../lib/windowEvents';
import { useDesktopStore } from '../../tasks/desktopStore';
import { useTaskStore } from '../../tasks/taskStore';
import { useNotificationCenterStore } from '../notifications/notificationCenterStore';
import { createLiveEventHandler, MAX_TASKS_READ_ONE_BY_ONE, type LiveEventHandler } from './liveEventHandler';
import { LIVE_UPDATE_EVENT } from './liveUpdates';

const ACCOUNT = { id: 'u1', role: 'USER' };
const initialTasks = useTaskStore.getState();
const initialQueue = useOfflineQueue.getState();
const tasks = () => useTaskStore.getState();
const center = () => useNotificationCenterStore.getState();

const missing = () => envelope(null, { code: 404, message: '任务不存在', status: 404 });
const PUSH_ON = { '/notifications/preference': [() => envelope({ pushEnabled: true })] };
const EMPTY_PAGE = { '/notifications?limit=20&offset=0': [() => envelope({ notifications: [], unreadCount: 0 })] };
const FULL_LOAD = { [OPEN_TASKS]: [() => taskPage()], [DONE_TASKS]: [() => taskPage()], '/task-lists': [() => envelope([])] };

// Ids are unique across the file: what the document has raised stays raised.
let serial = 0;
const notification = (title: string, isRead = false): ServiceNotification => ({
  id: `n${++serial}`,
  title,
  body: `${title}的内容`,
  isRead,
  createdAt: '2026-03-01T08:00:00Z',
});

let fake: ReturnType<typeof installFakeNative>;
let handler: LiveEventHandler;
let requests: ReturnType<typeof stubFetch>;

const paths = () => requests.map((r) => r.url.replace(/^.*?\/api\/v1/, ''));
const raised = () => fake.calls.filter((c) => c.name === 'send_notification').map((c) => `${c.args?.title}|${c.args?.body}`);
const broadcasts = () =>
  (fake.native.emit as ReturnType<typeof vi.fn>).mock.calls.filter(([name]) => name === LIVE_UPDATE_EVENT).map(([, payload]) => payload);
const tasksEvent = (...taskIds: string[]) => ({ kind: 'tasks', data: { version: 7, taskIds, at: '2026-03-01T08:00:00Z' } });
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
/** The handler's reads are done, and what they started (notices, note closing) has run on. */
const settled = async () => {
  await handler.settled();
  for (let i = 0; i < 5; i++) await nextTask();
};

function serve(table: Parameters<typeof stubFetch>[0]) {
  requests = stubFetch(table);
}

beforeEach(() => {
  fake = installFakeNative();
  vi.spyOn(fake.native, 'emit');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  localStorage.setItem('web:corvane_access_token', '"a1"');
  localStorage.setItem('web:corvane_refresh_token', '"r1"');
  useAuthStore.setState({ user: ACCOUNT });
  handler = createLiveEventHandler();
});

afterEach(() => {
  handler.dispose();
  removeFakeNative();
  useAuthStore.setState({ user: null });
  useTaskStore.setState(initialTasks, true);
  useOfflineQueue.setState(initialQueue, true);
  useDesktopStore.setState({ stickyNotes: {} });
  center().clear();
});

describe('changed tasks', () => {
  it('are read one by one and merged without undoing the change queued here, and the other windows are told', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 't1', title: '我的标题' }), makeTask({ id: 't2', title: '不变' })] });
    useOfflineQueue.setState({ operations: [queueOperation({ kind: 'updateTask', taskId: 't1', changes: { title: '我的标题' } })] });
    const dueDate = '2026-03-02T09:00:00.000Z';
    const fromService = makeTask({ id: 't1', title: '另一台设备的标题', dueDate });
    serve({ '/tasks/t1': [() => envelope(fromService)] });

    handler.change(tasksEvent('t1'), false);
    await settled();

    expect(paths()).toEqual(['/tasks/t1']);
    expect(tasks().tasks.map((t) => [t.id, t.title, t.dueDate])).toEqual([
      ['t1', '我的标题', dueDate],
      ['t2', '不变', null],
    ]);
    expect(broadcasts()).toEqual([{ kind: 'tasks', tasks: [fromService], goneIds: [] }]);
  });

  it('one the service no longer has leaves the board, and its note closes and is unpinned', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 't1' }), makeTask({ id: 't2' })] });
    await useDesktopStore.getState().stickTask('t2');
    serve({ '/tasks/t2': [missing] });

    handler.change(tasksEvent('t2'), false);
    await settled();

    expect(tasks().tasks.map((t) => t.id)).toEqual(['t1']);
    await vi.waitFor(() => expect(fake.calls.map((c) => [c.name, c.args])).toContainEqual(['close_sticky_window', { taskId: 't2' }]));
    expect(useDesktopStore.getState().isStuck('t2')).toBe(false);
    expect(broadcasts()).toEqual([{ kind: 'tasks', tasks: [], goneIds: ['t2'] }]);
  });

  it.each<[string, (ids: string[]) => void]>([
    ['in one event', (ids) => handler.change(tasksEvent(...ids), false)],
    [
      'gathered from a replay',
      (ids) => {
        handler.change(tasksEvent(...ids.slice(0, 11)), true);
        handler.change(tasksEvent(...ids.slice(11)), true);
        handler.ready({ resumed: true, reconnected: true });
      },
    ],
  ])(`more than ${MAX_TASKS_READ_ONE_BY_ONE} changed tasks %s are one full load, not one read each`, async (_name, announce) => {
    serve(FULL_LOAD);
    announce(Array.from({ length: MAX_TASKS_READ_ONE_BY_ONE + 1 }, (_, i) => `t${i}`));
    await settled();
    expect(paths()).toEqual([OPEN_TASKS, '/task-lists', DONE_TASKS]);
    expect(broadcasts()).toEqual([{ kind: 'reload' }]);
  });

  it('replayed while away wait for the connection\'s ready and are read together', async () => {
    serve({ '/tasks/t1': [() => envelope(makeTask({ id: 't1' }))], '/tasks/t2': [() => envelope(makeTask({ id: 't2' }))] });
    handler.change(tasksEvent('t1'), true);
    handler.change(tasksEvent('t2', 't1'), true);
    await settled();
    expect(paths()).toEqual([]);
    handler.ready({ resumed: true, reconnected: true });
    await settled();
    expect(paths()).toEqual(['/tasks/t1', '/tasks/t2']);
    expect(broadcasts()).toHaveLength(1);
  });

  it('a read that fails on the network is made good by one full load once the stream is back', async () => {
    serve({ '/tasks/t1': [() => new TypeError('Failed to fetch')], ...FULL_LOAD, ...PUSH_ON, ...EMPTY_PAGE });
    handler.change(tasksEvent('t1'), false);
    await settled();
    expect(paths().filter((p) => p.startsWith('/tasks/page'))).toEqual([]);
    handler.ready({ resumed: true, reconnected: true });
    await settled();
    expect(paths().filter((p) => p.startsWith('/tasks/page'))).toEqual([OPEN_TASKS, DONE_TASKS]);
  });

  it('read for a user who has since gone are not shown', async () => {
    let answer!: (response: Response) => void;
    serve({ '/tasks/t1': [() => new Promise<Response>((resolve) => (answer = resolve)) as never] });
    handler.change(tasksEvent('t1'), false);
    await vi.waitFor(() => expect(paths()).toEqual(['/tasks/t1']));
    handler.dispose();
    answer(envelope(makeTask({ id: 't1', title: '上一个用户的' })));
    await settled();
    expect(tasks().tasks).toEqual([]);
    expect(broadcasts()).toEqual([]);
  });
});

describe('catching up', () => {
  it.each<[string, (h: LiveEventHandler) => void, boolean]>([
    ['a reset', (h) => h.reset(), true],
    ['a reconnection with no id kept', (h) => h.ready({ resumed: false, reconnected: true }), true],
    ['a resumed reconnection (its replay brought what was missed)', (h) => h.ready({ resumed: true, reconnected: true }), false],
    ['the first connection (the start loads by itself)', (h) => h.ready({ resumed: false, reconnected: false }), false],
  ])('%s', async (_name, sync, reloads) => {
    serve({ ...FULL_LOAD, ...PUSH_ON, ...EMPTY_PAGE });
    sync(handler);
    await settled();
    expect(paths().filter((p) => p.startsWith('/tasks/page'))).toEqual(reloads ? [OPEN_TASKS, DONE_TASKS] : []);
    expect(broadcasts()).toEqual(reloads ? [{ kind: 'reload' }] : []);
  });

  it('a lists event reads the lists again and tells the other windows', async () => {
    const lists = [{ id: 'l1', name: '工作', color: '#3B82F6', order: 0 }];
    serve({ '/task-lists': [() => envelope(lists)] });
    handler.change({ kind: 'lists', data: { version: 8, listIds: ['l1'] } }, false);
    await settled();
    expect(tasks().lists.map((l) => l.name)).toEqual(['工作']);
    expect(broadcasts()).toEqual([{ kind: 'lists', lists }]);
  });
});

describe('notifications', () => {
  it('a new one shows in the centre and is raised on the desktop once', async () => {
    serve(PUSH_ON);
    const reminder = notification('交周报');
    handler.change({ kind: 'notification', data: { version: 9, notification: reminder } }, false);
    handler.change({ kind: 'notification', data: { version: 9, notification: reminder } }, false);
    await vi.waitFor(() => expect(raised()).toEqual(['交周报|交周报的内容']));
    expect(center().notifications.map((n) => n.id)).toEqual([reminder.id]);
    expect(center().unreadCount).toBe(1);
    await settled();
    expect(raised()).toHaveLength(1);
  });

  it('several replayed after a sleep come as one notice, and the centre reads its page', async () => {
    serve({ ...PUSH_ON, ...EMPTY_PAGE });
    const missed = ['开会', '交房租', '买菜', '取快递'].map((title) => notification(title));
    for (const n of missed) handler.change({ kind: 'notification', data: { version: 1, notification: n } }, true);
    await settled();
    expect(raised()).toEqual([]);
    handler.ready({ resumed: true, reconnected: true });
    await vi.waitFor(() => expect(raised()).toEqual(['你有 4 条新提醒|开会、交房租、买菜等']));
    expect(paths()).toContain('/notifications?limit=20&offset=0');
  });

  it('unread ones from before the start come as one notice when the first connection is ready', async () => {
    const waiting = [notification('早上的提醒'), notification('读过的', true), notification('中午的提醒')];
    serve({ ...PUSH_ON, '/notifications?limit=20&offset=0': [() => envelope({ notifications: waiting, unreadCount: 2 })] });
    handler.ready({ resumed: false, reconnected: false });
    await vi.waitFor(() => expect(raised()).toEqual(['你有 2 条新提醒|早上的提醒、中午的提醒']));
  });

  it('with desktop notices turned off nothing is raised, but the centre still shows it', async () => {
    serve({ '/notifications/preference': [() => envelope({ pushEnabled: false })] });
    handler.change({ kind: 'notification', data: { version: 9, notification: notification('静音') } }, false);
    await vi.waitFor(() => expect(paths()).toEqual(['/notifications/preference']));
    expect(raised()).toEqual([]);
    expect(center().unreadCount).toBe(1);
  });

  it('read or deleted elsewhere: the centre reads its page again', async () => {
    serve({ '/notifications?limit=20&offset=0': [() => envelope({ notifications: [], unreadCount: 0 })] });
    useNotificationCenterStore.setState({ notifications: [notification('旧的')], unreadCount: 1 });
    handler.change({ kind: 'notifications', data: { version: 10 } }, false);
    await vi.waitFor(() => expect(center().unreadCount).toBe(0));
  });

  it('a malformed one is ignored', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    serve({});
    handler.change({ kind: 'notification', data: { version: 9, notification: { id: 5, title: null } } }, false);
    await settled();
    expect(center().notifications).toEqual([]);
    expect(error).toHaveBeenCalled();
  });
});

describe('an ended session', () => {
  it.each<[string, string, boolean]>([
    ['this device\'s ends here as a refused renewal does', 's1', true],
    ['another device\'s changes nothing here', 's2', false],
  ])('%s', async (_name, sessionId, ends) => {
    serve({ '/auth/sessions?limit=100': [() => envelope({ sessions: [], currentSessionId: 's1' })] });
    const authError = vi.fn();
    window.addEventListener(WINDOW_EVENTS.authError, authError);
    try {
      handler.change({ kind: 'session', data: { version: 11, sessionId, ended: true } }, false);
      await vi.waitFor(() => expect(paths()).toEqual(['/auth/sessions?limit=100']));
      await settled();
      expect(authError).toHaveBeenCalledTimes(ends ? 1 : 0);
      expect(localStorage.getItem('web:corvane_access_token')).toBe(ends ? null : '"a1"');
    } finally {
      window.removeEventListener(WINDOW_EVENTS.authError, authError);
    }
  });

  it('one the service has already ended is ended by the refused renewal', async () => {
    serve({
      '/auth/sessions?limit=100': [() => envelope(null, { code: 401, message: '未登录', status: 401 })],
      '/auth/refresh': [() => envelope(null, { code: 401, message: '会话已失效', status: 401 })],
    });
    const authError = vi.fn();
    window.addEventListener(WINDOW_EVENTS.authError, authError);
    try {
      handler.change({ kind: 'session', data: { version: 12, sessionId: 's1', ended: true } }, false);
      await vi.waitFor(() => expect(authError).toHaveBeenCalledTimes(1));
    } finally {
      window.removeEventListener(WINDOW_EVENTS.authError, authError);
    }
  });
});

describe('the stream status', () => {
  it('follows the stream while the handler is in use', () => {
    handler.live(true);
    expect(useLiveStatus.getState().live).toBe(true);
    handler.dispose();
    expect(useLiveStatus.getState().live).toBe(false);
    handler.live(true);
    expect(useLiveStatus.getState().live).toBe(false);
  });
});
