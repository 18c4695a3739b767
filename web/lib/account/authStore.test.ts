import { beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, routeTable } from '../testing/fetchDouble';

vi.mock('../pageReload', () => ({ reloadDocument: vi.fn() }));

const SERVICE = 'http://127.0.0.1:8787';

/** A fresh store over the given storage contents, talking to a fetch double. */
async function loadStore(table: Parameters<typeof routeTable>[0], stored: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  const double = fetchDouble(routeTable(table));
  vi.stubGlobal('fetch', double.fetch);
  vi.resetModules();
  const { useAuthStore, LOCAL_GUEST_ACCESS_TOKEN, showStoredUser } = await import('./authStore');
  // As a window starts: what an earlier version stored is taken over, then shown.
  const { loadClientState } = await import('../clientState/clientState');
  const { takeOverLocalStorage } = await import('../clientState/takeOver');
  const { keepDeviceId } = await import('./deviceId');
  const { records } = await loadClientState(takeOverLocalStorage);
  await keepDeviceId(records.deviceId);
  showStoredUser(records['auth.user']);
  const { reloadDocument } = await import('../pageReload');
  return { store: useAuthStore, requests: double.requests, reloadDocument, LOCAL_GUEST_ACCESS_TOKEN };
}

const tokens = { 'web:corvane_access_token': '"a1"', 'web:corvane_refresh_token': '"r1"' };
const persistedUser = (user: object) => ({ 'corvane-auth-web': JSON.stringify({ state: { user }, version: 0 }) });
const storedTokens = () => [localStorage.getItem('web:corvane_access_token'), localStorage.getItem('web:corvane_refresh_token')];
const signIn = (user: object) => () => envelope({ accessToken: 'a2', refreshToken: 'r2', user });
const refused = (message: string, code = 400) => () => envelope(null, { code, message, status: code });

const ACCOUNT = { id: 'u1', role: 'USER', email: 'a@b.c', hasPassword: false };

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.setItem('corvane_device_id', 'dev-1');
});

describe('init', () => {
  it('starts signed out when a user is stored without an access token', async () => {
    const { store } = await loadStore({}, persistedUser({ id: 'u1', role: 'USER' }));
    expect(store.getState().user).toMatchObject({ id: 'u1' });
    await store.getState().init();
    expect(store.getState()).toMatchObject({ user: null, isLoading: false });
  });

  it('sets the user from the service with the avatar resolved', async () => {
    const { store } = await loadStore({ '/users/me': [() => envelope({ id: 'u1', role: 'USER', avatar: 'uploads/a.jpg' })] }, tokens);
    await store.getState().init();
    expect(store.getState().user).toEqual({ id: 'u1', role: 'USER', avatar: `${SERVICE}/uploads/a.jpg` });
  });

  it('keeps the persisted user and the tokens when the service cannot be reached', async () => {
    const { store } = await loadStore(
      { '/users/me': [() => new TypeError('Failed to fetch')] },
      { ...tokens, ...persistedUser({ id: 'u1', role: 'USER' }) },
    );
    await store.getState().init();
    expect(store.getState()).toMatchObject({ user: { id: 'u1' }, isLoading: false });
    expect(storedTokens()).toEqual(['"a1"', '"r1"']);
  });

  it('drops the user and the tokens when the session has expired', async () => {
    const { store } = await loadStore(
      { '/users/me': [refused('token expired', 401)], '/auth/refresh': [refused('刷新令牌无效', 401)] },
      { ...tokens, ...persistedUser({ id: 'u1', role: 'USER' }) },
    );
    await expect(store.getState().init()).resolves.toBeUndefined();
    expect(store.getState().user).toBeNull();
    expect(storedTokens()).toEqual([null, null]);
  });

  it('leaves a pair written while the session ended (the guest signed in again at once) in place', async () => {
    const { store } = await loadStore(
      { '/users/me': [refused('token expired', 401)], '/auth/refresh': [refused('刷新令牌无效', 401)] },
      { ...tokens, ...persistedUser({ id: 'u1', role: 'USER' }) },
    );
    const signInAgain = () => {
      localStorage.setItem('web:corvane_refresh_token', '"r-next"');
      localStorage.setItem('web:corvane_access_token', '"a-next"');
    };
    window.addEventListener('corvane:auth-error', signInAgain);
    try {
      await store.getState().init();
    } finally {
      window.removeEventListener('corvane:auth-error', signInAgain);
    }
    expect(storedTokens()).toEqual(['"a-next"', '"r-next"']);
  });

  it('keeps a local guest without asking the service, which would refuse its placeholder', async () => {
    const guest = { id: 'dev-1', deviceId: 'dev-1', role: 'GUEST', nickname: '游客', avatar: null };
    const { store, requests } = await loadStore(
      {},
      { 'web:corvane_access_token': '"local-guest-access"', ...persistedUser(guest) },
    );
    await store.getState().init();
    expect(store.getState().user).toEqual(guest);
    expect(requests).toEqual([]);
  });

  it('does not restore a persisted user without an id and role', async () => {
    const { store } = await loadStore({}, persistedUser({ nickname: 'x' }));
    expect(store.getState().user).toBeNull();
  });
});

describe('guestLogin', () => {
  it('signs in a guest with the device id and stores its tokens', async () => {
    const { store, requests } = await loadStore({ '/auth/guest': [signIn({ id: 'g1', role: 'GUEST' })] });
    await store.getState().guestLogin();
    expect(JSON.parse(String(requests[0].body))).toEqual({ deviceId: 'dev-1' });
    expect(store.getState()).toMatchObject({ user: { id: 'g1', role: 'GUEST' }, isLoading: false, error: null });
    expect(storedTokens()).toEqual(['"a2"', '"r2"']);
  });

  it('falls back to a local guest when the service cannot be reached', async () => {
    const { store } = await loadStore({ '/auth/guest': [() => new TypeError('Failed to fetch')] });
    await store.getState().guestLogin();
    expect(store.getState()).toMatchObject({
      user: { id: 'dev-1', deviceId: 'dev-1', role: 'GUEST', nickname: '游客', avatar: null },
      isLoading: false,
      error: null,
    });
    expect(storedTokens()[0]).toMatch(/^".+"$/);
  });

  it('falls back to a local guest whenever the browser is offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const { store } = await loadStore({ '/auth/guest': [refused('服务繁忙', 503)] });
    await store.getState().guestLogin();
    expect(store.getState().user).toMatchObject({ role: 'GUEST', nickname: '游客' });
  });

  it('records a refusal without throwing', async () => {
    const { store } = await loadStore({ '/auth/guest': [refused('设备已被封禁', 403)] });
    await expect(store.getState().guestLogin()).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({ user: null, error: '设备已被封禁', isLoading: false });
  });
});

describe('sign-in and the password banner', () => {
  it.each([
    ['emailLogin with no password and an email', 'emailLogin', { ...ACCOUNT }, true],
    ['emailLogin with a password', 'emailLogin', { ...ACCOUNT, hasPassword: true }, false],
    ['emailLogin without the hasPassword field', 'emailLogin', { id: 'u1', role: 'USER', email: 'a@b.c' }, false],
    ['wechatLogin without an email', 'wechatLogin', { id: 'u1', role: 'USER', hasPassword: false }, false],
    ['wechatLogin with an email and no password', 'wechatLogin', { ...ACCOUNT }, true],
    ['passwordLogin', 'passwordLogin', { ...ACCOUNT }, false],
  ] as const)('%s', async (_name, operation, user, banner) => {
    const { store } = await loadStore({
      '/auth/email/login': [signIn(user)],
      '/auth/wechat': [signIn(user)],
      '/auth/email/login-password': [signIn(user)],
    });
    await store.getState()[operation]('a@b.c', operation === 'wechatLogin' ? 'open' : 'x');
    expect(store.getState()).toMatchObject({ user: { id: 'u1' }, showPasswordBanner: banner, isLoading: false });
    expect(storedTokens()).toEqual(['"a2"', '"r2"']);
  });

  it('after dismissPasswordBanner a later emailLogin of the same user shows no banner', async () => {
    const { store } = await loadStore({ '/auth/email/login': [signIn(ACCOUNT)] });
    await store.getState().emailLogin('a@b.c', '123456');
    store.getState().dismissPasswordBanner();
    expect(localStorage.getItem('corvane_skip_password_hint')).toBe('1');
    await store.getState().emailLogin('a@b.c', '123456');
    expect(store.getState().showPasswordBanner).toBe(false);
  });

  it('sends the WeChat code with the device id and the type', async () => {
    const { store, requests } = await loadStore({ '/auth/wechat': [signIn(ACCOUNT)] });
    await store.getState().wechatLogin('wx-code', 'open');
    expect(JSON.parse(String(requests[0].body))).toEqual({ code: 'wx-code', deviceId: 'dev-1', type: 'open' });
  });
});

describe('failures are recorded and rethrown', () => {
  it.each([
    ['emailLogin', (s: Store) => s.emailLogin('a@b.c', '1'), 'authApi', 'emailLogin', '登录失败'],
    ['passwordLogin', (s: Store) => s.passwordLogin('a@b.c', 'x'), 'authApi', 'passwordLogin', '登录失败'],
    ['wechatLogin', (s: Store) => s.wechatLogin('c', 'open'), 'authApi', 'wechat', '微信登录失败'],
    ['setPassword', (s: Store) => s.setPassword('a@b.c', '1', 'p'), 'authApi', 'setPassword', '设置密码失败'],
    ['changePassword', (s: Store) => s.changePassword('o', 'n'), 'authApi', 'changePassword', '修改密码失败'],
    ['resetPassword', (s: Store) => s.resetPassword('a@b.c', '1', 'n'), 'authApi', 'resetPassword', '重置密码失败'],
    ['updateProfile', (s: Store) => s.updateProfile({ nickname: 'n' }), 'userApi', 'update', '更新失败'],
    ['revokeSession', (s: Store) => s.revokeSession('s1'), 'authApi', 'revokeSession', '注销会话失败'],
    ['revokeOtherSessions', (s: Store) => s.revokeOtherSessions(), 'authApi', 'revokeOtherSessions', '注销其他会话失败'],
  ] as const)('%s records the message, else its fallback', async (_name, call, module, method, fallback) => {
    const { store } = await loadStore({}, tokens);
    const apis = { authApi: (await import('../api/authApi')).authApi, userApi: (await import('../api/userApi')).userApi };
    const operation = vi.spyOn(apis[module] as unknown as Record<string, () => Promise<unknown>>, method);
    operation.mockRejectedValueOnce(new Error('验证码错误')).mockRejectedValueOnce(new Error(''));
    await expect(call(store.getState())).rejects.toThrow('验证码错误');
    expect(store.getState()).toMatchObject({ error: '验证码错误', isLoading: false });
    await expect(call(store.getState())).rejects.toThrow();
    expect(store.getState().error).toBe(fallback);
  });

  it('loadSessions records its failure without rethrowing', async () => {
    const { store } = await loadStore({ '/auth/sessions?limit=100': [refused('会话服务不可用')] }, tokens);
    await expect(store.getState().loadSessions()).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({ error: '会话服务不可用', isLoading: false });
  });
});

type Store = Awaited<ReturnType<typeof loadStore>>['store'] extends { getState(): infer S } ? S : never;

describe('account operations', () => {
  it('setPassword marks a user that has the field as having a password and hides the banner', async () => {
    const { store } = await loadStore({ '/auth/email/login': [signIn(ACCOUNT)], '/auth/password/set': [() => envelope(null)] });
    await store.getState().emailLogin('a@b.c', '1');
    await store.getState().setPassword('a@b.c', '123456', 'secret');
    expect(store.getState()).toMatchObject({ user: { hasPassword: true }, showPasswordBanner: false, isLoading: false });
  });

  it('setPassword goes with the session\'s token, renewed when stale, and the session goes on', async () => {
    const { store, requests } = await loadStore({
      '/auth/email/login': [signIn(ACCOUNT)],
      '/auth/password/set': [refused('登录已过期，请重新登录', 401), () => envelope(null)],
      '/auth/refresh': [() => envelope({ accessToken: 'a3', refreshToken: 'r3' })],
    });
    await store.getState().emailLogin('a@b.c', '1');
    await store.getState().setPassword('a@b.c', '123456', 'secret');
    const sets = requests.filter((r) => r.url.endsWith('/auth/password/set'));
    expect(sets.map((r) => r.headers.authorization)).toEqual(['Bearer a2', 'Bearer a3']);
    expect(storedTokens()).toEqual(['"a3"', '"r3"']);
    expect(store.getState().user).toMatchObject({ id: 'u1', hasPassword: true });
  });

  it('updateProfile overlays the returned fields and resolves the avatar', async () => {
    const { store } = await loadStore(
      { '/users/me': [() => envelope({ nickname: '小明', avatar: '/uploads/b.png' }), () => envelope({ nickname: '小红' })] },
      { ...tokens, ...persistedUser({ id: 'u1', role: 'USER', avatar: 'https://cdn.example/a.png' }) },
    );
    await store.getState().updateProfile({ nickname: '小明' });
    expect(store.getState().user).toMatchObject({ nickname: '小明', avatar: `${SERVICE}/uploads/b.png` });
    await store.getState().updateProfile({ nickname: '小红' });
    expect(store.getState().user).toMatchObject({ nickname: '小红', avatar: `${SERVICE}/uploads/b.png` });
    expect(store.getState().isLoading).toBe(false);
  });

  it('loads, revokes one and revokes the other sessions', async () => {
    const sessions = [
      { id: 's1', deviceName: 'Mac', lastUsedAt: '2025-06-01T00:00:00Z' },
      { id: 's2', deviceName: '', lastUsedAt: '2025-06-02T00:00:00Z' },
      { id: 's3', deviceName: 'PC', lastUsedAt: '2025-06-03T00:00:00Z' },
    ];
    const { store } = await loadStore(
      {
        '/auth/sessions?limit=100': [() => envelope({ sessions, currentSessionId: 's2' })],
        '/auth/sessions/s3': [() => envelope(null)],
        '/auth/sessions/others': [() => envelope(null)],
      },
      tokens,
    );
    await store.getState().loadSessions();
    expect(store.getState()).toMatchObject({ currentSessionId: 's2', isLoading: false });
    await store.getState().revokeSession('s3');
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['s1', 's2']);
    await store.getState().revokeOtherSessions();
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['s2']);
  });

  it('revokeOtherSessions leaves the list empty when the current session is not in it', async () => {
    const { store } = await loadStore(
      {
        '/auth/sessions?limit=100': [() => envelope({ sessions: [{ id: 's1', deviceName: '', lastUsedAt: '' }] })],
        '/auth/sessions/others': [() => envelope(null)],
      },
      tokens,
    );
    await store.getState().loadSessions();
    expect(store.getState().currentSessionId).toBeNull();
    await store.getState().revokeOtherSessions();
    expect(store.getState().sessions).toEqual([]);
  });

  it('logout forgets the tokens and the user, then reloads without telling the service', async () => {
    const { store, requests, reloadDocument } = await loadStore({}, { ...tokens, ...persistedUser(ACCOUNT) });
    store.setState({ showPasswordBanner: true, currentSessionId: 's1', error: 'x' });
    await store.getState().logout();
    expect(store.getState()).toMatchObject({ user: null, error: null, sessions: [], currentSessionId: null, showPasswordBanner: false });
    expect(storedTokens()).toEqual([null, null]);
    expect(reloadDocument).toHaveBeenCalledTimes(1);
    expect(requests).toEqual([]);
    expect(localStorage.getItem('corvane_device_id')).toBe('dev-1');
  });
});
