import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_GUEST_ACCESS_TOKEN, LOCAL_GUEST_REFRESH_TOKEN } from '../lib/account/authStore';
import { api } from '../lib/api/client';
import { ApiError, isNetworkError } from '../lib/api/errors';
import { useReachability } from '../lib/api/reachability';
import { clientState } from '../lib/clientState/clientState';
import { envelope, fetchDouble, OPEN_TASKS, taskPage, type SentRequest } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import { useTaskStore } from './taskStore';
import { operationFromRequest, requestOf } from '../lib/offline/operations';
import { useOfflineQueue } from '../lib/offline/queue';
import { queueOperation } from '../lib/offline/queuedOperation';
import { processQueue } from '../lib/offline/replay';
import { startOfflineSync } from '../lib/offline/sync';

const initialQueue = useOfflineQueue.getState();
const initialTasks = useTaskStore.getState();
const queue = () => useOfflineQueue.getState();

/** Queues what an earlier version would have sent as this request, as if another window kept it. */
async function addQueued(method: string, path: string, body?: unknown, localId?: string) {
  const entry = queueOperation(operationFromRequest(method, path, body, localId)!);
  await clientState().append(entry);
  await queue().reload();
  return { id: entry.id, ...requestOf(entry.operation) };
}
const pending = () => queue().operations.map((op) => ({ id: op.id, ...requestOf(op.operation), retryCount: op.retryCount }));

function serve(respond: (request: SentRequest) => Response | Error) {
  const double = fetchDouble((request) => {
    if (request.method === 'GET') return request.url.includes('/tasks/page') ? taskPage() : envelope([]);
    return respond(request);
  });
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}
const sent = (requests: SentRequest[]) =>
  requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => {
  useOfflineQueue.setState(initialQueue, true);
  useTaskStore.setState(initialTasks, true);
  useReachability.setState({ serviceReachable: true });
});

const unavailable = () => envelope(null, { code: 503, message: '服务繁忙', status: 503 });
const refused = () => envelope(null, { code: 400, message: '标题不能为空', status: 400 });

describe('network failures are typed where the client sends', () => {
  it.each<[string, () => Response | Error, boolean]>([
    ['a connection that fails', () => new TypeError('Failed to fetch'), true],
    ['a refusal whose text mentions the network', () => envelope(null, { code: 401, message: 'Network error: Unauthorized', status: 403 }), false],
    ['a service error', () => envelope(null, { code: 503, message: 'connection pool exhausted', status: 503 }), false],
  ])('%s → %s', async (_, respond, network) => {
    vi.stubGlobal('fetch', fetchDouble(respond).fetch);
    const error = await api.get('/tasks').catch((e: unknown) => e);
    expect(isNetworkError(error)).toBe(network);
    if (!network) expect(error).toBeInstanceOf(ApiError);
  });
});

describe('processQueue', () => {
  it('answers zero counts for an empty queue and loads nothing', async () => {
    const requests = serve(() => envelope(null));
    await expect(processQueue()).resolves.toEqual({ success: 0, failed: 0 });
    expect(requests).toEqual([]);
  });

  it('replays in order with each id as Idempotency-Key, keeps a failed one counted, and loads once', async () => {
    const requests = serve((r) => (r.url.endsWith('/tasks/b') ? unavailable() : envelope(null)));
    const a = await addQueued('PATCH', '/tasks/a', { title: 'A' });
    const b = await addQueued('PATCH', '/tasks/b', { title: 'B' });
    const c = await addQueued('DELETE', '/tasks/c');
    await expect(processQueue()).resolves.toEqual({ success: 2, failed: 1 });
    expect(sent(requests)).toEqual(['PATCH /tasks/a', 'PATCH /tasks/b', 'DELETE /tasks/c']);
    expect(requests.filter((r) => r.method !== 'GET').map((r) => r.headers['idempotency-key'])).toEqual([a.id, b.id, c.id]);
    expect(pending()).toEqual([{ ...b, retryCount: 1 }]);
    expect(requests.filter((r) => r.url.endsWith(OPEN_TASKS))).toHaveLength(1);
  });

  it('gives an operation up after three failed replays and says which change it was', async () => {
    const requests = serve(unavailable);
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报' })] });
    await addQueued('PATCH', '/tasks/a', { importance: 'high' });
    for (let i = 0; i < 2; i++) await processQueue();
    expect(pending()[0].retryCount).toBe(2);
    await processQueue();
    expect(pending()).toEqual([]);
    expect(useTaskStore.getState().refusedChanges).toBe('离线修改未能同步：修改任务「写周报」（服务繁忙）');
    await expect(processQueue()).resolves.toEqual({ success: 0, failed: 0 });
    expect(sent(requests)).toHaveLength(3);
  });

  it('a refusal is final: the change and those resting on it leave the queue and the board shows the service again', async () => {
    const requests = serve((r) => (r.method === 'POST' ? refused() : envelope(null)));
    await addQueued('POST', '/tasks', { title: '离线新建' }, 'local-1');
    await addQueued('PATCH', '/tasks/local-1', { title: '改名' });
    const other = await addQueued('PATCH', '/tasks/other', { title: 'z' });
    useTaskStore.getState().showPendingOperations();
    expect(useTaskStore.getState().tasks.map((t) => t.title)).toContain('改名');
    await processQueue();
    expect(pending()).toEqual([]);
    expect(sent(requests)).toEqual(['POST /tasks', `PATCH ${other.path}`]);
    expect(useTaskStore.getState().refusedChanges).toBe('离线修改未能同步：新建任务「离线新建」（标题不能为空）');
    expect(useTaskStore.getState().tasks.map((t) => t.id)).not.toContain('local-1');
  });

  it('rewrites operations on a record made offline to the service id once its creation replays', async () => {
    const requests = serve((r) => (r.method === 'POST' ? envelope({ id: 'svc-1' }) : envelope(null)));
    await addQueued('POST', '/tasks', { title: 'x' }, 'local-1');
    await addQueued('POST', '/tasks', { title: 'child', parentId: 'local-1' }, 'local-2');
    await addQueued('PATCH', '/tasks/local-1', { title: 'y' });
    await expect(processQueue()).resolves.toEqual({ success: 3, failed: 0 });
    expect(sent(requests)).toEqual(['POST /tasks', 'POST /tasks', 'PATCH /tasks/svc-1']);
    expect(JSON.parse(String(requests.filter((r) => r.method === 'POST')[1].body))).toEqual({ title: 'child', parentId: 'svc-1' });
  });

  it('holds operations on a record whose creation failed, without spending their retries', async () => {
    const requests = serve((r) => (r.method === 'POST' ? unavailable() : envelope(null)));
    await addQueued('POST', '/tasks', { title: 'x' }, 'local-1');
    const edit = await addQueued('PATCH', '/tasks/local-1', { title: 'y' });
    await addQueued('PATCH', '/tasks/other', { title: 'z' });
    await expect(processQueue()).resolves.toEqual({ success: 1, failed: 1 });
    expect(sent(requests)).toEqual(['POST /tasks', 'PATCH /tasks/other']);
    expect(pending().map((op) => [op.path, op.retryCount])).toEqual([['/tasks', 1], [edit.path, 0]]);
  });

  it('stops at a connection that drops again, spending no operation’s tries', async () => {
    let up = true;
    const requests = serve((r) => (r.url.endsWith('/tasks/b') ? ((up = false), new TypeError('Failed to fetch')) : up ? envelope(null) : new TypeError('Failed to fetch')));
    await addQueued('PATCH', '/tasks/a', {});
    await addQueued('PATCH', '/tasks/b', {});
    await addQueued('PATCH', '/tasks/c', {});
    for (let i = 0; i < 4; i++) await expect(processQueue()).resolves.toMatchObject({ failed: 1 });
    expect(pending().map((op) => [op.path, op.retryCount])).toEqual([['/tasks/b', 0], ['/tasks/c', 0]]);
    expect(sent(requests)).toEqual(['PATCH /tasks/a', 'PATCH /tasks/b', 'PATCH /tasks/b', 'PATCH /tasks/b', 'PATCH /tasks/b']);
  });
});

describe('startOfflineSync', () => {
  it('follows the platform flag and replays half a second after coming back online', async () => {
    vi.useFakeTimers();
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const requests = serve(() => envelope(null));
    const stop = startOfflineSync();
    try {
      expect(queue().isOffline).toBe(true);
      await addQueued('PATCH', '/tasks/a', { title: 'A' });
      online.mockReturnValue(true);
      window.dispatchEvent(new Event('online'));
      expect(queue().isOffline).toBe(false);
      expect(sent(requests)).toEqual([]);
      await vi.advanceTimersByTimeAsync(500);
      await vi.waitFor(() => expect(pending()).toEqual([]));
      expect(sent(requests)).toEqual(['PATCH /tasks/a']);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
});

describe('startOfflineSync with the service down and the network up', () => {
  it('a request that cannot reach the service shows offline, probes with a growing wait, and replays once it answers', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    let up = false;
    const double = fetchDouble((request) => {
      if (!up) return new TypeError('Failed to fetch');
      return request.method === 'GET' ? envelope(request.url.endsWith('/health') ? { status: 'ok' } : []) : envelope({ id: 'svc-1' });
    });
    vi.stubGlobal('fetch', double.fetch);
    const stop = startOfflineSync();
    try {
      await useTaskStore.getState().addTask({ title: '离线新建' });
      expect(queue().isOffline).toBe(true);
      const [queued] = pending();
      expect(queued).toMatchObject({ method: 'POST', path: '/tasks' });
      const probes = () => double.requests.filter((r) => r.url.endsWith('/health')).length;
      await vi.advanceTimersByTimeAsync(1000);
      expect(probes()).toBe(1);
      await vi.advanceTimersByTimeAsync(2000);
      expect(probes()).toBe(2);
      await vi.advanceTimersByTimeAsync(3999);
      expect(probes()).toBe(2); // the third waits 4 s
      up = true;
      await vi.advanceTimersByTimeAsync(1);
      expect(probes()).toBe(3);
      expect(queue().isOffline).toBe(false);
      await vi.advanceTimersByTimeAsync(500);
      await vi.waitFor(() => expect(pending()).toEqual([]));
      // The attempt that could not reach the service, then its replay, once.
      expect(sent(double.requests)).toEqual(['POST /tasks', 'POST /tasks']);
      expect(double.requests.filter((r) => r.method === 'POST')[1].headers['idempotency-key']).toBe(queued.id);
      await vi.advanceTimersByTimeAsync(120_000);
      expect(probes()).toBe(3); // no probing while the service answers
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it('a change another window queued shows here at once; once replayed, this window loads the service\'s copy', async () => {
    vi.useFakeTimers();
    const requests = serve(() => envelope(null));
    const stop = startOfflineSync();
    try {
      useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报' })] });
      // As another window's kept changes reach this window.
      const create = await addQueued('POST', '/tasks', { title: '编辑器里新建' }, 'local-1');
      const edit = await addQueued('PATCH', '/tasks/a', { title: '写周报终稿', importance: 'high' });
      expect(useTaskStore.getState().tasks.map((t) => [t.title, t.importance])).toEqual([
        ['写周报终稿', 'high'],
        ['编辑器里新建', 'medium'],
      ]);
      await clientState().apply({ remove: [create.id, edit.id] });
      await queue().reload();
      await vi.advanceTimersByTimeAsync(300);
      await vi.waitFor(() => expect(requests.some((r) => r.url.endsWith(OPEN_TASKS))).toBe(true));
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
});

describe('a guest started while the service was away', () => {
  it('becomes the device\'s guest on the service again before its queue is replayed with the new token', async () => {
    localStorage.setItem('web:corvane_access_token', JSON.stringify(LOCAL_GUEST_ACCESS_TOKEN));
    localStorage.setItem('web:corvane_refresh_token', JSON.stringify(LOCAL_GUEST_REFRESH_TOKEN));
    const double = fetchDouble((request) => {
      if (request.url.endsWith('/auth/guest')) return envelope({ accessToken: 'g2', refreshToken: 'r2', user: { id: 'g', role: 'GUEST' } });
      return request.method === 'GET' ? envelope([]) : envelope(null);
    });
    vi.stubGlobal('fetch', double.fetch);
    await addQueued('PATCH', '/tasks/a', { title: 'A' });
    await expect(processQueue()).resolves.toEqual({ success: 1, failed: 0 });
    expect(double.requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`).slice(0, 2)).toEqual(['POST /auth/guest', 'PATCH /tasks/a']);
    expect(double.requests[1].headers.authorization).toBe('Bearer g2');
  });
});
