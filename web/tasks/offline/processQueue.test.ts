import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, type SentRequest } from '../../lib/testing/fetchDouble';
import { useDesktopStore } from '../desktopStore';
import { useTaskStore } from '../taskStore';
import { isNetworkFailure } from './networkFailure';
import { processQueue, startOfflineSync } from './processQueue';

const initialDesktop = useDesktopStore.getState();
const initialTasks = useTaskStore.getState();
const desktop = () => useDesktopStore.getState();

function serve(respond: (request: SentRequest) => Response | Error) {
  const double = fetchDouble((request) => {
    if (request.method === 'GET') return envelope([]);
    return respond(request);
  });
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}
const sent = (requests: SentRequest[]) =>
  requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => {
  useDesktopStore.setState(initialDesktop, true);
  useTaskStore.setState(initialTasks, true);
});

describe('isNetworkFailure', () => {
  it.each([
    [new Error('Network error: Failed to fetch (x)'), true],
    [new TypeError('Failed to fetch'), true],
    [new Error('request timed out'), true],
    [new Error('DNS lookup failed'), true],
    [new Error('Network error: Unauthorized'), false],
    [new Error('登录已过期，请重新登录'), false],
    [new Error('Forbidden connection'), false],
    [new Error('标题不能为空'), false],
    ['Failed to fetch', false],
    [new Error(''), false],
  ])('%s → %s', (error, expected) => {
    expect(isNetworkFailure(error)).toBe(expected);
  });
});

describe('processQueue', () => {
  it('answers zero counts for an empty queue and loads nothing', async () => {
    const requests = serve(() => envelope(null));
    await expect(processQueue()).resolves.toEqual({ success: 0, failed: 0 });
    expect(requests).toEqual([]);
  });

  it('replays in order with each id as Idempotency-Key, keeps a refused one counted, and loads once', async () => {
    const requests = serve((r) => (r.url.endsWith('/tasks/b') ? envelope(null, { code: 400, message: '无效', status: 400 }) : envelope(null)));
    const a = desktop().addPendingOperation('PATCH', '/tasks/a', { title: 'A' });
    const b = desktop().addPendingOperation('PATCH', '/tasks/b', { title: 'B' });
    const c = desktop().addPendingOperation('DELETE', '/tasks/c');
    await expect(processQueue()).resolves.toEqual({ success: 2, failed: 1 });
    expect(sent(requests)).toEqual(['PATCH /tasks/a', 'PATCH /tasks/b', 'DELETE /tasks/c']);
    expect(requests.filter((r) => r.method !== 'GET').map((r) => r.headers['idempotency-key'])).toEqual([a.id, b.id, c.id]);
    expect(desktop().pendingOperations).toEqual([{ ...b, retryCount: 1 }]);
    expect(requests.filter((r) => r.url.includes('/tasks?limit=500'))).toHaveLength(1);
  });

  it('skips an operation for good after three failed replays', async () => {
    const requests = serve(() => envelope(null, { code: 400, message: '无效', status: 400 }));
    desktop().addPendingOperation('PATCH', '/tasks/a', {});
    for (let i = 0; i < 3; i++) await processQueue();
    expect(desktop().pendingOperations[0].retryCount).toBe(3);
    await expect(processQueue()).resolves.toEqual({ success: 0, failed: 0 });
    expect(sent(requests)).toHaveLength(3);
  });

  it('rewrites operations on a record made offline to the service id once its creation replays', async () => {
    const requests = serve((r) => (r.method === 'POST' ? envelope({ id: 'svc-1' }) : envelope(null)));
    desktop().addPendingOperation('POST', '/tasks', { title: 'x' }, 'local-1');
    desktop().addPendingOperation('POST', '/tasks', { title: 'child', parentId: 'local-1' }, 'local-2');
    desktop().addPendingOperation('PATCH', '/tasks/local-1', { title: 'y' });
    await expect(processQueue()).resolves.toEqual({ success: 3, failed: 0 });
    expect(sent(requests)).toEqual(['POST /tasks', 'POST /tasks', 'PATCH /tasks/svc-1']);
    expect(JSON.parse(String(requests.filter((r) => r.method === 'POST')[1].body))).toEqual({ title: 'child', parentId: 'svc-1' });
  });

  it('holds operations on a record whose creation failed, without spending their retries', async () => {
    const requests = serve((r) => (r.method === 'POST' ? envelope(null, { code: 400, message: '无效', status: 400 }) : envelope(null)));
    desktop().addPendingOperation('POST', '/tasks', { title: 'x' }, 'local-1');
    const edit = desktop().addPendingOperation('PATCH', '/tasks/local-1', { title: 'y' });
    desktop().addPendingOperation('PATCH', '/tasks/other', { title: 'z' });
    await expect(processQueue()).resolves.toEqual({ success: 1, failed: 1 });
    expect(sent(requests)).toEqual(['POST /tasks', 'PATCH /tasks/other']);
    expect(desktop().pendingOperations.map((op) => [op.path, op.retryCount])).toEqual([['/tasks', 1], [edit.path, 0]]);
  });

  it('stops at a connection that drops again, spending no operation’s tries', async () => {
    let up = true;
    const requests = serve((r) => (r.url.endsWith('/tasks/b') ? ((up = false), new TypeError('Failed to fetch')) : up ? envelope(null) : new TypeError('Failed to fetch')));
    desktop().addPendingOperation('PATCH', '/tasks/a', {});
    desktop().addPendingOperation('PATCH', '/tasks/b', {});
    desktop().addPendingOperation('PATCH', '/tasks/c', {});
    for (let i = 0; i < 4; i++) await expect(processQueue()).resolves.toMatchObject({ failed: 1 });
    expect(desktop().pendingOperations.map((op) => [op.path, op.retryCount])).toEqual([['/tasks/b', 0], ['/tasks/c', 0]]);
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
      expect(desktop().isOffline).toBe(true);
      desktop().addPendingOperation('PATCH', '/tasks/a', { title: 'A' });
      online.mockReturnValue(true);
      window.dispatchEvent(new Event('online'));
      expect(desktop().isOffline).toBe(false);
      expect(sent(requests)).toEqual([]);
      await vi.advanceTimersByTimeAsync(500);
      await vi.waitFor(() => expect(desktop().pendingOperations).toEqual([]));
      expect(sent(requests)).toEqual(['PATCH /tasks/a']);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
});
