import { afterEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, routeTable } from '../testing/fetchDouble';
import { createStorage, type AsyncStorage } from '../storage';
import { ApiClient } from './ApiClient';
import { ApiError } from './errors';

const BASE = 'https://svc.example';

function client(table: Parameters<typeof routeTable>[0], tokens: { access?: string; refresh?: string } = {}) {
  const storage = createStorage('web');
  if (tokens.access) storage.sync.setItem('corvane_access_token', tokens.access);
  if (tokens.refresh) storage.sync.setItem('corvane_refresh_token', tokens.refresh);
  const double = fetchDouble(routeTable(table));
  const onAuthError = vi.fn();
  const api = new ApiClient({ baseURL: BASE, storage, onAuthError, fetchImpl: double.fetch });
  const paths = () => double.requests.map((r) => `${r.method} ${r.url.slice(`${BASE}/api/v1`.length)}`);
  return { api, onAuthError, requests: double.requests, paths, storage };
}

const stored = () => [localStorage.getItem('web:corvane_access_token'), localStorage.getItem('web:corvane_refresh_token')];
const rejection = (promise: Promise<unknown>) => promise.then(() => expect.fail('resolved'), (error: unknown) => error);
const renewed = () => envelope({ accessToken: 'a2', refreshToken: 'r2' });
const expired = () => envelope(null, { code: 401, message: 'token expired', status: 401 });

function setOnline(online: boolean) {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);
}

afterEach(() => vi.restoreAllMocks());

describe('request', () => {
  it('sends JSON with the bearer token and resolves with the envelope data', async () => {
    const { api, requests } = client({ '/tasks?limit=500': [() => envelope([{ id: 't1' }])] }, { access: 'a1' });
    await expect(api.get('/tasks?limit=500')).resolves.toEqual([{ id: 't1' }]);
    expect(requests[0]).toMatchObject({
      url: `${BASE}/api/v1/tasks?limit=500`,
      method: 'GET',
      headers: { 'content-type': 'application/json', authorization: 'Bearer a1' },
      body: undefined,
    });
  });

  it.each([
    ['post', (api: ApiClient) => api.post('/x', { a: 1 }), 'POST', '{"a":1}'],
    ['patch', (api: ApiClient) => api.patch('/x', { a: 1 }), 'PATCH', '{"a":1}'],
    ['put', (api: ApiClient) => api.put('/x', { a: 1 }), 'PUT', '{"a":1}'],
    ['del', (api: ApiClient) => api.del('/x'), 'DELETE', undefined],
    ['a body-less POST', (api: ApiClient) => api.post('/x'), 'POST', undefined],
  ])('%s sends its method and body', async (_name, call, method, body) => {
    const { api, requests } = client({ '/x': [() => envelope(null)] });
    await call(api);
    expect(requests[0]).toMatchObject({ method, body, headers: { 'content-type': 'application/json' } });
  });

  it.each([
    ['a 200 answer with code 400', { code: 400, message: '标题不能为空', status: 200 }, '标题不能为空', 400, 200],
    ['a 500 answer with an empty message', { code: 500, message: '', status: 500 }, '请求失败', 500, 500],
    ['a 404 answer with code 200', { code: 200, message: '', status: 404 }, '请求失败', 200, 404],
  ])('rejects %s with an ApiError', async (_name, answer, message, code, status) => {
    const { api } = client({ '/x': [() => envelope(null, answer)] });
    const error = await rejection(api.get('/x'));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', message, code, status });
  });

  it('passes the parser error of a body that is not JSON through unchanged', async () => {
    const { api } = client({ '/x': [() => new Response('<html>', { status: 502 })] });
    await expect(api.get('/x')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('turns a failed send into a network error naming the URL', async () => {
    const { api } = client({ '/x': [() => new TypeError('Failed to fetch')] });
    const error = (await rejection(api.get('/x'))) as Error;
    expect(error.message).toMatch(/^Network error: Failed to fetch \| raw=.*\(https:\/\/svc\.example\/api\/v1\/x\)$/s);
  });

  it('with skipAuth sends no Authorization header and does not renew on 401', async () => {
    const { api, requests, paths, onAuthError } = client(
      { '/auth/guest': [expired] },
      { access: 'a1', refresh: 'r1' },
    );
    const error = await rejection(api.post('/auth/guest', { deviceId: 'd' }, { skipAuth: true }));
    expect(error).toMatchObject({ name: 'ApiError', status: 401, message: 'token expired' });
    expect(requests[0].headers.authorization).toBeUndefined();
    expect(paths()).toEqual(['POST /auth/guest']);
    expect(onAuthError).not.toHaveBeenCalled();
  });
});

describe('renewal on 401', () => {
  it('renews once, retries with the new token and stores the new pair', async () => {
    const { api, requests, paths } = client(
      { '/x': [expired, () => envelope('ok')], '/auth/refresh': [renewed] },
      { access: 'a1', refresh: 'r1' },
    );
    await expect(api.get('/x')).resolves.toBe('ok');
    expect(paths()).toEqual(['GET /x', 'POST /auth/refresh', 'GET /x']);
    const refresh = requests[1];
    expect(refresh.headers).toEqual({ 'content-type': 'application/json' });
    expect(JSON.parse(String(refresh.body))).toEqual({ refreshToken: 'r1' });
    expect(requests[2].headers.authorization).toBe('Bearer a2');
    expect(stored()).toEqual(['"a2"', '"r2"']);
  });

  it('shares one renewal between two requests that both get 401', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { api, paths } = client(
      {
        '/a': [expired, () => envelope('a')],
        '/b': [expired, () => envelope('b')],
        '/auth/refresh': [renewed],
      },
      { access: 'a1', refresh: 'r1' },
    );
    const slowRefresh = vi.spyOn(api, 'doRefresh');
    slowRefresh.mockImplementation(async function (this: ApiClient) {
      await gate;
      return ApiClient.prototype.doRefresh.call(this);
    });
    const both = Promise.all([api.get('/a'), api.get('/b')]);
    await vi.waitFor(() => expect(paths().filter((p) => p === 'GET /a' || p === 'GET /b')).toHaveLength(2));
    release();
    await expect(both).resolves.toEqual(['a', 'b']);
    expect(slowRefresh).toHaveBeenCalledTimes(1);
    expect(paths().filter((p) => p === 'POST /auth/refresh')).toHaveLength(1);
  });

  it('four requests refused by one failed renewal end the session once', async () => {
    const { api, onAuthError } = client(
      {
        '/a': [expired],
        '/b': [expired],
        '/c': [expired],
        '/d': [expired],
        '/auth/refresh': [() => envelope(null, { code: 401, message: 'refresh token revoked', status: 401 })],
      },
      { access: 'a1', refresh: 'r1' },
    );
    const clear = vi.spyOn(api, 'clearTokens');
    const errors = await Promise.all(['/a', '/b', '/c', '/d'].map((path) => rejection(api.get(path))));
    expect(errors.map((error) => (error as ApiError).message)).toEqual(Array(4).fill('登录已过期，请重新登录'));
    expect(onAuthError).toHaveBeenCalledTimes(1);
    expect(clear).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([null, null]);
  });

  it('without a refresh token removes the tokens, calls onAuthError once and rejects', async () => {
    const { api, onAuthError, paths } = client({ '/x': [expired] }, { access: 'a1' });
    const error = await rejection(api.get('/x'));
    expect(error).toMatchObject({ name: 'ApiError', message: '登录已过期，请重新登录', code: 401, status: 401 });
    expect(onAuthError).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([null, null]);
    expect(paths()).toEqual(['GET /x']);
  });

  it.each([
    ['the service refuses the renewal', () => envelope(null, { code: 401, message: '刷新令牌无效', status: 401 })],
    ['the renewal is refused with a plain text', () => 'refused by scope'],
  ])('ends the sign-in when %s', async (_name, refreshAnswer) => {
    const { api, onAuthError } = client({ '/x': [expired], '/auth/refresh': [refreshAnswer] }, { access: 'a1', refresh: 'r1' });
    await expect(api.get('/x')).rejects.toMatchObject({ message: '登录已过期，请重新登录', status: 401 });
    expect(onAuthError).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([null, null]);
  });

  it('keeps the tokens when the renewal fails for network reasons', async () => {
    const { api, onAuthError } = client(
      { '/x': [expired], '/auth/refresh': [() => new TypeError('Failed to fetch')] },
      { access: 'a1', refresh: 'r1' },
    );
    const error = (await rejection(api.get('/x'))) as Error;
    expect(error.message).toMatch(/^Network error: Failed to fetch/);
    expect(onAuthError).not.toHaveBeenCalled();
    expect(stored()).toEqual(['"a1"', '"r1"']);
  });

  // Chromium reports offline when no interface but loopback is up, with the service on this machine.
  it('renews on 401 and retries even while the browser says it is offline: the service answered', async () => {
    setOnline(false);
    const { api, onAuthError, paths } = client(
      { '/users/me': [expired, () => envelope({ id: 'u1' })], '/auth/refresh': [renewed] },
      { access: 'a1', refresh: 'r1' },
    );
    await expect(api.get('/users/me')).resolves.toEqual({ id: 'u1' });
    expect(paths()).toEqual(['GET /users/me', 'POST /auth/refresh', 'GET /users/me']);
    expect(onAuthError).not.toHaveBeenCalled();
    expect(stored()).toEqual(['"a2"', '"r2"']);
  });

  it('rejects a retry that again gets 401 with its ApiError and renews only once', async () => {
    const { api, onAuthError, paths } = client(
      { '/x': [expired, () => envelope(null, { code: 401, message: '无权访问', status: 401 })], '/auth/refresh': [renewed] },
      { access: 'a1', refresh: 'r1' },
    );
    await expect(api.get('/x')).rejects.toMatchObject({ name: 'ApiError', message: '无权访问', status: 401 });
    expect(paths()).toEqual(['GET /x', 'POST /auth/refresh', 'GET /x']);
    expect(onAuthError).not.toHaveBeenCalled();
  });

  it('treats a renewal answer without a token pair as refused', async () => {
    const { api, onAuthError } = client(
      { '/x': [expired], '/auth/refresh': [() => envelope({ accessToken: 'a2' })] },
      { access: 'a1', refresh: 'r1' },
    );
    await expect(api.get('/x')).rejects.toMatchObject({ message: '登录已过期，请重新登录' });
    expect(onAuthError).toHaveBeenCalledTimes(1);
  });
});

describe('renewal shared by windows', () => {
  // A service that rotates refresh tokens and ends the session when one is presented twice.
  function rotatingService(hold: (path: string) => Promise<void> = async () => undefined) {
    const state = { n: 1, access: 'a1', refresh: 'r1', revoked: false };
    const double = fetchDouble(async (request) => {
      const path = request.url.slice(`${BASE}/api/v1`.length);
      await hold(path);
      if (path === '/auth/refresh') {
        const { refreshToken } = JSON.parse(String(request.body)) as { refreshToken: string };
        if (state.revoked || refreshToken !== state.refresh) {
          state.revoked = true;
          return envelope(null, { code: 401, message: '登录已失效', status: 401 });
        }
        state.n += 1;
        Object.assign(state, { access: `a${state.n}`, refresh: `r${state.n}` });
        return envelope({ accessToken: state.access, refreshToken: state.refresh });
      }
      return !state.revoked && request.headers.authorization === `Bearer ${state.access}` ? envelope(path) : expired();
    });
    return {
      double,
      expireAccess: () => (state.access = 'expired'),
      renewals: () => double.requests.filter((r) => r.url.endsWith('/auth/refresh')),
    };
  }

  // Web Locks for several clients in one test: one holder at a time, in arrival order.
  function lockManager() {
    let tail = Promise.resolve();
    return {
      request<T>(_name: string, callback: () => Promise<T>): Promise<T> {
        const run = tail.then(callback);
        tail = run.then(
          () => undefined,
          () => undefined,
        );
        return run;
      },
    };
  }

  it('two windows with expired tokens renew once and both go on with the new pair', async () => {
    const service = rotatingService();
    const storage = createStorage('web');
    await storage.setItem('corvane_access_token', 'a1');
    await storage.setItem('corvane_refresh_token', 'r1');
    service.expireAccess();
    const locks = lockManager();
    const windows = [1, 2].map(() => {
      const onAuthError = vi.fn();
      const api = new ApiClient({ baseURL: BASE, storage, onAuthError, fetchImpl: service.double.fetch, locks });
      return { api, onAuthError };
    });

    await expect(Promise.all(windows.map(({ api }, i) => api.get(`/w${i}`)))).resolves.toEqual(['/w0', '/w1']);
    expect(service.renewals()).toHaveLength(1);
    for (const { onAuthError } of windows) expect(onAuthError).not.toHaveBeenCalled();
    expect(stored()).toEqual(['"a2"', '"r2"']);
  });

  it('a window whose refused token was already replaced by another window uses the new one', async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let held = false;
    // The second window's request leaves with the old token and is answered only after the
    // first window has renewed.
    const service = rotatingService(async (path) => {
      if (path === '/late' && !held) {
        held = true;
        await released;
      }
    });
    const storage = createStorage('web');
    await storage.setItem('corvane_access_token', 'a1');
    await storage.setItem('corvane_refresh_token', 'r1');
    service.expireAccess();
    const locks = lockManager();
    const [first, second] = [1, 2].map(
      () => new ApiClient({ baseURL: BASE, storage, fetchImpl: service.double.fetch, locks }),
    );

    const late = second.get('/late');
    await vi.waitFor(() => expect(held).toBe(true));
    await expect(first.get('/early')).resolves.toBe('/early');
    release();
    await expect(late).resolves.toBe('/late');
    expect(service.renewals()).toHaveLength(1);
  });
});

describe('a renewal cut short by the end of the process', () => {
  it('leaves a pair that the next start renews, not a spent refresh token', async () => {
    const state = { access: 'a1', refresh: 'r1', n: 1, revoked: false };
    const service = fetchDouble(async (request) => {
      const path = request.url.slice(`${BASE}/api/v1`.length);
      if (path !== '/auth/refresh') {
        return !state.revoked && request.headers.authorization === `Bearer ${state.access}` ? envelope(path) : expired();
      }
      // Rotation: a refresh token presented a second time ends the session.
      if (state.revoked || JSON.parse(String(request.body)).refreshToken !== state.refresh) {
        state.revoked = true;
        return envelope(null, { code: 401, message: '登录已失效', status: 401 });
      }
      state.n += 1;
      Object.assign(state, { access: `a${state.n}`, refresh: `r${state.n}` });
      return envelope({ accessToken: state.access, refreshToken: state.refresh });
    });
    const storage = createStorage('web');
    await storage.setItem('corvane_access_token', 'a1');
    await storage.setItem('corvane_refresh_token', 'r1');
    state.access = 'expired';
    // The process ends after the first of the two writes: the second never lands.
    let writes = 0;
    const dying: AsyncStorage = {
      getItem: (key) => storage.getItem(key),
      setItem: (key, value) => (++writes > 1 ? new Promise(() => undefined) : storage.setItem(key, value)),
      removeItem: (key) => storage.removeItem(key),
      clear: () => storage.clear(),
    };
    void new ApiClient({ baseURL: BASE, storage: dying, fetchImpl: service.fetch, locks: null }).get('/before');
    await vi.waitFor(() => expect(writes).toBe(2));

    const onAuthError = vi.fn();
    const restarted = new ApiClient({ baseURL: BASE, storage, onAuthError, fetchImpl: service.fetch, locks: null });
    state.access = 'expired'; // and later its access token runs out too
    await expect(restarted.get('/after')).resolves.toBe('/after');
    expect(onAuthError).not.toHaveBeenCalled();
  });
});

describe('upload', () => {
  const form = () => {
    const data = new FormData();
    data.append('avatar', new Blob(['x'], { type: 'image/jpeg' }), 'avatar.jpg');
    return data;
  };

  it('posts the form with only the Authorization header', async () => {
    const { api, requests } = client({ '/users/me/avatar': [() => envelope({ avatarUrl: '/uploads/a.jpg' })] }, { access: 'a1' });
    await expect(api.upload('/users/me/avatar', form())).resolves.toEqual({ avatarUrl: '/uploads/a.jpg' });
    expect(requests[0].headers).toEqual({ authorization: 'Bearer a1' });
    expect(requests[0].body).toBeInstanceOf(FormData);
  });

  it('renews on 401 and retries', async () => {
    const { api, paths } = client(
      { '/users/me/avatar': [expired, () => envelope({ avatarUrl: 'u' })], '/auth/refresh': [renewed] },
      { access: 'a1', refresh: 'r1' },
    );
    await expect(api.upload('/users/me/avatar', form())).resolves.toEqual({ avatarUrl: 'u' });
    expect(paths()).toEqual(['POST /users/me/avatar', 'POST /auth/refresh', 'POST /users/me/avatar']);
  });

  it('keeps the sign-in when the renewal fails for network reasons', async () => {
    const { api, onAuthError } = client(
      { '/users/me/avatar': [expired], '/auth/refresh': [() => new TypeError('Failed to fetch')] },
      { access: 'a1', refresh: 'r1' },
    );
    const error = (await rejection(api.upload('/users/me/avatar', form()))) as Error;
    expect(error.message).toMatch(/^Network error: Failed to fetch/);
    expect(onAuthError).not.toHaveBeenCalled();
    expect(stored()).toEqual(['"a1"', '"r1"']);
  });

  it('ends the sign-in when the renewal is refused', async () => {
    const { api, onAuthError } = client({ '/users/me/avatar': [expired] }, { access: 'a1' });
    await expect(api.upload('/users/me/avatar', form())).rejects.toMatchObject({ message: '登录已过期，请重新登录', status: 401 });
    expect(onAuthError).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([null, null]);
  });

  it('turns a failed send into a network error', async () => {
    const { api } = client({ '/users/me/avatar': [() => new TypeError('Failed to fetch')] }, { access: 'a1' });
    await expect(api.upload('/users/me/avatar', form())).rejects.toThrow(/^Network error: Failed to fetch/);
  });
});

describe('tokens', () => {
  it('stores both as JSON text and clears both', async () => {
    const { api } = client({});
    await api.setTokens('a', 'r');
    expect(stored()).toEqual(['"a"', '"r"']);
    await expect(Promise.all([api.getAccessToken(), api.getRefreshToken()])).resolves.toEqual(['a', 'r']);
    await api.clearTokens();
    expect(stored()).toEqual([null, null]);
  });

  it('reads a stored value that is not a text as no token', async () => {
    localStorage.setItem('web:corvane_access_token', '{"a":1}');
    const { api } = client({});
    await expect(api.getAccessToken()).resolves.toBeNull();
  });
});

describe('openStream', () => {
  const eventStream = () =>
    new Response('event: ready\ndata: {"version":1}\n\n', { headers: { 'Content-Type': 'text/event-stream; charset=utf-8' } });
  const read = async (body: ReadableStream<Uint8Array>) => new TextDecoder().decode((await body.getReader().read()).value);

  it('opens with the bearer token and the id to resume after, and hands back the open body', async () => {
    const { api, requests } = client({ '/events': [eventStream] }, { access: 'a1' });
    const body = await api.openStream('/events', { headers: { 'Last-Event-ID': '41' } });
    expect(requests[0]).toMatchObject({
      method: 'GET',
      headers: { authorization: 'Bearer a1', accept: 'text/event-stream', 'last-event-id': '41' },
    });
    expect(await read(body)).toContain('event: ready');
  });

  it('renews an expired token once and opens again with the new one', async () => {
    const { api, requests, paths, onAuthError } = client({ '/events': [expired, eventStream], '/auth/refresh': [renewed] }, { access: 'a1', refresh: 'r1' });
    await api.openStream('/events');
    expect(paths()).toEqual(['GET /events', 'POST /auth/refresh', 'GET /events']);
    expect(requests[2].headers.authorization).toBe('Bearer a2');
    expect(onAuthError).not.toHaveBeenCalled();
  });

  it('ends the session when the renewal is refused, as every call does', async () => {
    const { api, onAuthError } = client(
      { '/events': [expired], '/auth/refresh': [() => envelope(null, { code: 401, message: '会话已失效', status: 401 })] },
      { access: 'a1', refresh: 'r1' },
    );
    const error = await rejection(api.openStream('/events'));
    expect(error).toMatchObject({ name: 'ApiError', status: 401 });
    expect(onAuthError).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([null, null]);
  });

  it.each<[string, () => Response, string, number]>([
    [
      'too many streams of the account',
      () => envelope(null, { code: 429, message: '实时连接过多，请关闭部分窗口或设备后重试', status: 429 }),
      '实时连接过多，请关闭部分窗口或设备后重试',
      429,
    ],
    ['a busy service', () => envelope(null, { code: 503, message: '服务繁忙，请稍后重试', status: 503 }), '服务繁忙，请稍后重试', 503],
    ['a service without the stream (an HTML page)', () => new Response('<html>', { status: 404 }), '请求失败', 404],
    ['a 200 answer that is not an event stream', () => envelope({ version: 1 }), '请求失败', 200],
  ])('refuses %s with an ApiError', async (_name, answer, message, status) => {
    const { api } = client({ '/events': [answer] }, { access: 'a1' });
    const error = await rejection(api.openStream('/events'));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status });
  });

  it('passes an abort through as it is, not as trouble with the service', async () => {
    const { api } = client({ '/events': [() => new DOMException('The user aborted a request.', 'AbortError')] }, { access: 'a1' });
    const reachability = vi.fn();
    api.config.onReachability = reachability;
    await expect(api.openStream('/events')).rejects.toMatchObject({ name: 'AbortError' });
    expect(reachability).not.toHaveBeenCalled();
  });
});
