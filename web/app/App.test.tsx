import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';
import { DONE_TASKS, envelope, fetchDouble, OPEN_TASKS, routeTable, taskPage } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import { hasOwnTitleBar } from './TitleBar';

vi.mock('../lib/pageReload', () => ({ reloadDocument: vi.fn() }));

type Table = Parameters<typeof routeTable>[0];

const GUEST = { id: 'g1', role: 'GUEST', nickname: '游客' };
const ACCOUNT = { id: 'u1', role: 'USER', email: 'a@b.c', hasPassword: true };
const emptyLists = { [OPEN_TASKS]: [() => taskPage()], [DONE_TASKS]: [() => taskPage()], '/task-lists': [() => envelope([])] };
/** What a full load asks for, in order. */
const LOAD = [OPEN_TASKS, '/task-lists', DONE_TASKS];
const guestService: Table = {
  '/auth/guest': [() => envelope({ accessToken: 'ga', refreshToken: 'gr', user: GUEST })],
  ...emptyLists,
};
const withAccount = () => {
  localStorage.setItem('web:corvane_access_token', '"a1"');
  localStorage.setItem('web:corvane_refresh_token', '"r1"');
  localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: ACCOUNT }, version: 0 }));
};

const isLiveStream = (url: string) => url.endsWith('/api/v1/events');

/**
 * Renders a fresh App (fresh stores and client) at `path`, talking to a fetch double. The main
 * window's live stream is answered as by a service without one; `paths` leaves it out.
 */
async function renderApp(path: string, table: Table = guestService) {
  const answer = routeTable(table);
  const double = fetchDouble((request) => (isLiveStream(request.url) ? envelope(null, { code: 404, message: 'Not Found', status: 404 }) : answer(request)));
  vi.resetModules();
  installDesktopBridgeFresh();
  const [{ App }, auth, tasks, toast, theme, client] = await Promise.all([
    import('./App'),
    import('../lib/account/authStore'),
    import('../tasks/taskStore'),
    import('../lib/toast'),
    import('../lib/theme'),
    import('../lib/api/client'),
  ]);
  // This App's own client, so that work an earlier test left running (a load waiting to
  // retry) reaches that test's double, not this one.
  client.api.config.fetchImpl = double.fetch;
  (await import('./desktopBridge')).installDesktopBridge();
  // As main.tsx does before the first render.
  await (await import('./clientStateStart')).restoreClientState();
  deviceId = (await import('../lib/account/deviceId')).getDeviceId;
  const view = render(
    <MemoryRouter initialEntries={[path]}>
      <App />
    </MemoryRouter>,
  );
  const paths = () => double.requests.filter((r) => !isLiveStream(r.url)).map((r) => r.url.replace(/^.*?\/api\/v1/, ''));
  const streams = () => double.requests.filter((r) => isLiveStream(r.url));
  return { view, paths, streams, requests: double.requests, auth: auth.useAuthStore, tasks: tasks.useTaskStore, toasts: toast.useToastStore, theme: theme.useThemeStore };
}

// The device id of the App rendered last (modules are reset per render).
let deviceId: () => string = () => '';

function installDesktopBridgeFresh() {
  delete window.electronAPI;
}

const setOnline = (online: boolean) => vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  // The assistant's one-time guide would cover the board in every test here.
  localStorage.setItem('corvane:ai-guide-seen', 'true');
});

afterEach(() => {
  removeFakeNative();
  document.documentElement.classList.remove('dark');
});

// An account also has the bell and the desktop poll asking for its notifications.
const withoutNotifications = (paths: string[]) => paths.filter((path) => !path.startsWith('/notifications'));

describe('session bootstrap', () => {
  it('signs in a guest on a first start and shows the guest banner', async () => {
    const { paths, auth } = await renderApp('/');
    expect(await screen.findByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    expect(screen.getByRole('button', { name: '登录同步' })).toBeTruthy();
    expect(auth.getState().user).toMatchObject(GUEST);
    expect(paths()).toEqual(['/auth/guest', ...LOAD]);
  });

  it('with a stored account loads its tasks without a new guest', async () => {
    withAccount();
    const { paths } = await renderApp('/', { '/users/me': [() => envelope(ACCOUNT)], ...emptyLists });
    await waitFor(() => expect(withoutNotifications(paths())).toEqual(['/users/me', ...LOAD]));
    expect(screen.queryByText('当前为游客模式，数据仅保存在本地')).toBeNull();
  });

  // An account's session ends only when the service refuses to renew it; until then no guest replaces its tokens.
  it.each([
    [
      'only its refresh token (the access token was never written) renews it',
      { 'web:corvane_refresh_token': '"r1"' },
      {
        '/users/me': [() => envelope(null, { code: 401, message: '未登录', status: 401 }), () => envelope(ACCOUNT)],
        '/auth/refresh': [() => envelope({ accessToken: 'a2', refreshToken: 'r2' })],
        ...emptyLists,
      },
      ['/users/me', '/auth/refresh', '/users/me', ...LOAD],
      ['"a2"', '"r2"'],
    ],
    [
      'a failing service keeps it',
      { 'web:corvane_access_token': '"a1"', 'web:corvane_refresh_token': '"r1"' },
      { '/users/me': [() => envelope(null, { code: 503, message: '服务繁忙', status: 503 })], ...emptyLists },
      ['/users/me', ...LOAD],
      ['"a1"', '"r1"'],
    ],
  ])('a stored account whose start finds %s, with no guest', async (_name, tokens, table, expected, kept) => {
    for (const [key, value] of Object.entries(tokens)) localStorage.setItem(key, value);
    localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: ACCOUNT }, version: 0 }));
    const { paths, auth } = await renderApp('/', table);
    await waitFor(() => expect(withoutNotifications(paths())).toEqual(expected));
    expect(auth.getState().user).toMatchObject(ACCOUNT);
    expect(screen.queryByText('当前为游客模式，数据仅保存在本地')).toBeNull();
    expect(['web:corvane_access_token', 'web:corvane_refresh_token'].map((key) => localStorage.getItem(key))).toEqual(kept);
  });

  it('starting offline with a token and a cached user keeps that user and signs in no guest', async () => {
    setOnline(false);
    withAccount();
    const { paths, auth } = await renderApp('/', { '/users/me': [() => new TypeError('Failed to fetch')] });
    await waitFor(() => expect(console.info).toHaveBeenCalledWith('[App] Offline start with cached user'));
    expect(auth.getState().user).toMatchObject(ACCOUNT);
    expect(withoutNotifications(paths())).toEqual(['/users/me']);
    expect(screen.getByText('网络已断开，操作将在恢复后同步')).toBeTruthy();
  });

  it('a first start while offline runs as a local guest and loads nothing', async () => {
    setOnline(false);
    const { paths, auth } = await renderApp('/', { '/auth/guest': [() => new TypeError('Failed to fetch')] });
    expect(await screen.findByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    expect(auth.getState().user).toMatchObject({ role: 'GUEST', nickname: '游客', id: deviceId() });
    expect(screen.getByText('网络已断开，操作将在恢复后同步')).toBeTruthy();
    expect(paths()).toEqual(['/auth/guest']);
  });

  it('with the service unreachable falls back to the local guest without an error banner', async () => {
    const down = () => new TypeError('Failed to fetch');
    const { auth } = await renderApp('/', { '/auth/guest': [down], [OPEN_TASKS]: [down], '/task-lists': [down] });
    expect(await screen.findByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    expect(auth.getState().user).toMatchObject({ role: 'GUEST', nickname: '游客' });
    expect(screen.queryByText(/^初始化失败/)).toBeNull();
  });

  it('a refused guest sign-in shows the initialisation banner, and "重试" tries again', async () => {
    const { paths } = await renderApp('/', {
      '/auth/guest': [
        () => envelope(null, { code: 403, message: '设备已被封禁', status: 403 }),
        () => envelope({ accessToken: 'ga', refreshToken: 'gr', user: GUEST }),
      ],
      ...emptyLists,
    });
    expect(await screen.findByText('初始化失败：设备已被封禁')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(await screen.findByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    expect(screen.queryByText(/^初始化失败/)).toBeNull();
    expect(paths().filter((p) => p === '/auth/guest')).toHaveLength(2);
  });

  it('a remembered guest without its tokens stays shown while the new guest is refused, and the refusal shows', async () => {
    localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: GUEST }, version: 0 }));
    await renderApp('/', { '/auth/guest': [() => envelope(null, { code: 403, message: '设备已被封禁', status: 403 })] });
    expect(screen.getByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    expect(await screen.findByText('初始化失败：设备已被封禁')).toBeTruthy();
  });

  it('a local guest becomes a guest of the service once it is reachable', async () => {
    localStorage.setItem('web:corvane_access_token', '"local-guest-access"');
    localStorage.setItem('web:corvane_refresh_token', '"local-guest-refresh"');
    localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: { id: 'd', deviceId: 'd', role: 'GUEST' } }, version: 0 }));
    const { paths, auth } = await renderApp('/');
    await waitFor(() => expect(auth.getState().user).toMatchObject(GUEST));
    expect(paths()[0]).toBe('/auth/guest');
    expect(screen.queryByText('登录已过期，请重新登录')).toBeNull();
  });

  describe('with a credential store that does not answer', () => {
    const silentStore = () => {
      const fake = installFakeNative();
      const answer = fake.native.invoke;
      fake.native.invoke = (command, args) => (command.endsWith('_secret') ? new Promise(() => {}) : answer(command, args));
      return fake;
    };
    const snapshot = () =>
      localStorage.setItem('corvane-task-store', JSON.stringify({ state: { tasks: [makeTask({ id: 't1', title: '本地任务' })] }, version: 0 }));

    it('shows the persisted tasks and user at once', async () => {
      silentStore();
      snapshot();
      localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: GUEST }, version: 0 }));
      await renderApp('/');
      expect(screen.getByText('本地任务')).toBeTruthy();
      expect(screen.getByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
    });

    it('a first start puts the offline guest in place within 3 s', async () => {
      silentStore();
      snapshot();
      vi.useFakeTimers({ shouldAdvanceTime: true });
      try {
        const { auth, paths } = await renderApp('/');
        expect(screen.getByText('本地任务')).toBeTruthy();
        await act(async () => void vi.advanceTimersByTime(3000));
        expect(auth.getState().user).toMatchObject({ role: 'GUEST', nickname: '游客', id: deviceId() });
        expect(screen.getByText('当前为游客模式，数据仅保存在本地')).toBeTruthy();
        expect(paths()).toEqual([]);
      } finally {
        vi.useRealTimers();
      }
    });
  });

  it('reopens every pinned note', async () => {
    const fake = installFakeNative();
    localStorage.setItem(
      'corvane-desktop-store',
      JSON.stringify({ state: { stickyNotes: { t1: { color: '#FEF9C3', alwaysOnTop: true } }, pendingOperations: [] }, version: 0 }),
    );
    await renderApp('/');
    await waitFor(() => expect(fake.calls.filter((c) => c.name === 'create_sticky_window')).toHaveLength(1));
    expect(fake.calls.find((c) => c.name === 'create_sticky_window')?.args).toEqual({ taskId: 't1' });
  });

  it('a note window does not reopen pins, so a note closed meanwhile stays closed', async () => {
    const fake = installFakeNative();
    localStorage.setItem(
      'corvane-desktop-store',
      JSON.stringify({ state: { stickyNotes: { t1: { color: '#FEF9C3', alwaysOnTop: true } }, pendingOperations: [] }, version: 0 }),
    );
    await renderApp('/sticky?taskId=t1');
    await waitFor(() => expect(fake.calls.some((c) => c.name === 'read_secret' || c.name === 'write_secret')).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fake.calls.filter((c) => c.name === 'create_sticky_window')).toEqual([]);
  });
});

describe('the live stream', () => {
  it.each([
    ['the main window holds it', '/', 1],
    ['a note only hears from the main window', '/sticky?taskId=t1', 0],
    ['the editor only hears from the main window', '/task-modal?mode=create', 0],
  ])('%s', async (_name, path, count) => {
    withAccount();
    const { paths, streams } = await renderApp(path, { '/users/me': [() => envelope(ACCOUNT)], ...emptyLists });
    // Settled: the window has started and loaded (a note may load once more for its task).
    await waitFor(() => expect(paths()).toEqual(expect.arrayContaining(['/users/me', ...LOAD])));
    await waitFor(() => expect(streams().length).toBeGreaterThanOrEqual(count));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(streams().length).toBe(count);
    if (count) expect(streams()[0].headers).toMatchObject({ authorization: 'Bearer a1', accept: 'text/event-stream' });
  });
});

describe('window events', () => {
  it.each([
    ['error without a duration: 3000 ms and a desktop notification', { message: '保存失败', type: 'error' }, 'error', 3000, true],
    ['warning', { message: '注意', type: 'warning', duration: 2500 }, 'warning', 2500, true],
    ['success: no desktop notification', { message: '已保存', type: 'success' }, 'success', 3000, false],
    ['no type: info', { message: '提示' }, 'info', 3000, false],
  ])('"corvane:toast" %s', async (_name, detail, type, duration, notifies) => {
    const fake = installFakeNative();
    const { toasts } = await renderApp('/');
    act(() => void window.dispatchEvent(new CustomEvent('corvane:toast', { detail })));
    expect(toasts.getState().toasts).toEqual([expect.objectContaining({ type, message: detail.message, duration })]);
    expect(screen.getByRole('alert').textContent).toContain(detail.message);
    const notifications = fake.calls.filter((c) => c.name === 'send_notification');
    expect(notifications).toEqual(notifies ? [expect.objectContaining({ args: { title: 'Corvane', body: detail.message } })] : []);
  });

  it.each([
    ['no message', { type: 'error' }],
    ['an unknown type', { message: 'x', type: 'fatal' }],
    ['no detail', undefined],
  ])('"corvane:toast" with %s shows nothing', async (_name, detail) => {
    const { toasts } = await renderApp('/');
    act(() => void window.dispatchEvent(new CustomEvent('corvane:toast', { detail })));
    expect(toasts.getState().toasts).toEqual([]);
  });

  it('a toast goes away when closed', async () => {
    await renderApp('/');
    act(() => void window.dispatchEvent(new CustomEvent('corvane:toast', { detail: { message: '你好' } })));
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByText('你好')).toBeNull();
  });

  // Every request refused during one failed renewal reports it: four arrive together.
  const endSession = () => act(() => ['a', 'b', 'c', 'd'].forEach(() => window.dispatchEvent(new CustomEvent('corvane:auth-error'))));

  it('"corvane:auth-error" warns once, forgets the session and asks to sign in', async () => {
    withAccount();
    const { auth, toasts } = await renderApp('/', { '/users/me': [() => envelope(ACCOUNT)], ...emptyLists });
    await waitFor(() => expect(auth.getState().user).toMatchObject(ACCOUNT));
    act(() => auth.setState({ showPasswordBanner: true, currentSessionId: 's1' }));
    endSession();
    expect(await screen.findByRole('dialog', { name: '欢迎使用Zorvik' })).toBeTruthy();
    expect(toasts.getState().toasts.map((t) => t.message)).toEqual(['登录已过期，请重新登录']);
    expect(auth.getState()).toMatchObject({ user: null, error: null, sessions: [], currentSessionId: null, showPasswordBanner: false });
    expect([localStorage.getItem('web:corvane_access_token'), localStorage.getItem('web:corvane_refresh_token')]).toEqual([null, null]);
  });

  it('a session ended again after a new sign-in warns again', async () => {
    withAccount();
    const { auth, toasts } = await renderApp('/', { '/users/me': [() => envelope(ACCOUNT)], ...emptyLists });
    await waitFor(() => expect(auth.getState().user).toMatchObject(ACCOUNT));
    endSession();
    await waitFor(() => expect(auth.getState().user).toBeNull());
    endSession();
    act(() => auth.setState({ user: { ...ACCOUNT, id: 'u2' } as never }));
    endSession();
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(2));
    expect(toasts.getState().toasts.map((t) => t.message)).toEqual(Array(2).fill('登录已过期，请重新登录'));
  });

  it('a guest whose session ended is signed in again silently with the same device id', async () => {
    const { auth, tasks, toasts, requests, paths } = await renderApp('/', {
      '/auth/guest': [
        () => envelope({ accessToken: 'ga', refreshToken: 'gr', user: GUEST }),
        () => envelope({ accessToken: 'ga2', refreshToken: 'gr2', user: GUEST }),
      ],
      [OPEN_TASKS]: [() => taskPage(), () => taskPage([makeTask({ id: 't1', title: '旧任务' })])],
      [DONE_TASKS]: [() => taskPage()],
      '/task-lists': [() => envelope([]), () => envelope([])],
    });
    await waitFor(() => expect(paths()).toHaveLength(4));
    endSession();
    await waitFor(() => expect(localStorage.getItem('web:corvane_access_token')).toBe('"ga2"'));
    const guestSignIns = requests.filter((r) => r.url.endsWith('/auth/guest')).map((r) => JSON.parse(String(r.body)).deviceId);
    expect(guestSignIns).toEqual(Array(2).fill(deviceId()));
    await waitFor(() => expect(tasks.getState().tasks.map((t) => t.title)).toEqual(['旧任务']));
    expect(auth.getState().user).toMatchObject(GUEST);
    expect(toasts.getState().toasts).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('"corvane:open-login" opens the sign-in dialog, which closes again', async () => {
    await renderApp('/');
    act(() => void window.dispatchEvent(new CustomEvent('corvane:open-login')));
    await userEvent.click(await screen.findByRole('button', { name: '稍后再说' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('the password banner\'s "设置" opens the set-password dialog for the account\'s address; success dismisses the banner', async () => {
    withAccount();
    const { auth } = await renderApp('/', {
      '/users/me': [() => envelope(ACCOUNT)],
      '/auth/password/set': [() => envelope(null)],
      ...emptyLists,
    });
    await waitFor(() => expect(auth.getState().user).toMatchObject(ACCOUNT));
    act(() => auth.setState({ showPasswordBanner: true }));
    await userEvent.click(await screen.findByRole('button', { name: '设置' }));
    const dialog = await screen.findByRole('dialog', { name: '设置登录密码' });
    expect(dialog.textContent).toContain(`验证邮箱：${ACCOUNT.email}`);
    await userEvent.type(screen.getByPlaceholderText('6 位验证码'), '123456');
    await userEvent.type(screen.getByPlaceholderText('新密码（至少 6 位）'), 'secret-1');
    await userEvent.type(screen.getByPlaceholderText('确认新密码'), 'secret-1');
    await userEvent.click(screen.getByRole('button', { name: '确认设置' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(auth.getState().showPasswordBanner).toBe(false);
    expect(localStorage.getItem('corvane_skip_password_hint')).toBe('1');
  });
});

describe('frame', () => {
  it('a note has no title bar, marks a guest with a chip and keeps its banners under the note', async () => {
    installFakeNative();
    await renderApp('/sticky?taskId=t1');
    const chip = await screen.findByRole('status', { name: '当前为游客模式，数据仅保存在本地' });
    expect(chip.textContent).toBe('游客');
    expect(chip.title).toBe('当前为游客模式，数据仅保存在本地');
    expect(screen.queryByText('当前为游客模式，数据仅保存在本地')).toBeNull();
    expect(screen.queryByText('Zorvik Corvane')).toBeNull();
    act(() => void window.dispatchEvent(new Event('offline')));
    const offline = screen.getByText('网络已断开，操作将在恢复后同步');
    // After the page in the frame: the strip at the note's top, which drags the window, stays free.
    const page = document.querySelector('.app-frame__page')!;
    for (const mark of [chip, offline]) expect(page.compareDocumentPosition(mark) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([
    ['MacIntel', true],
    ['Linux x86_64', false],
    ['Win32', false],
    ['', false],
  ])('platform "%s" draws its own title bar: %s', (platform, own) => {
    expect(hasOwnTitleBar(platform)).toBe(own);
  });

  it('outside macOS the main window leaves its title bar to the window manager', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    installFakeNative();
    await renderApp('/');
    expect(screen.queryByText('Zorvik Corvane')).toBeNull();
    expect(document.querySelector('header.title-bar')).toBeNull();
    expect(screen.queryByRole('button', { name: '最小化到托盘' })).toBeNull();
  });

  it('on macOS the title bar leaves the window buttons to the system and drags the window', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    const fake = installFakeNative();
    await renderApp('/');
    const bar = screen.getByText('Zorvik Corvane').closest('header')!;
    expect(bar.querySelectorAll('button')).toHaveLength(0);
    fireEvent.mouseDown(screen.getByText('Zorvik Corvane'));
    expect(fake.calls.filter((c) => c.name === 'window.startDragging')).toHaveLength(1);
  });

  it('an unknown route shows that the page does not exist, with a way back to the board', async () => {
    await renderApp('/no-such-page');
    expect(screen.getByRole('heading', { name: '页面不存在' })).toBeTruthy();
    await userEvent.click(screen.getByRole('link', { name: '返回任务看板' }));
    expect(screen.queryByRole('heading', { name: '页面不存在' })).toBeNull();
    expect(document.querySelector('section.board')).toBeTruthy();
  });

  it('the password banner opens the set-password dialog and "跳过" dismisses it for good', async () => {
    const { auth } = await renderApp('/');
    act(() => auth.setState({ showPasswordBanner: true }));
    await userEvent.click(screen.getByRole('button', { name: '设置' }));
    expect(await screen.findByRole('dialog', { name: '设置登录密码' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '跳过' }));
    expect(screen.queryByText('设置登录密码，下次可用密码快速登录')).toBeNull();
    expect(localStorage.getItem('corvane_skip_password_hint')).toBe('1');
  });

  it('the sync error banner shows the text and its ✕ clears it', async () => {
    const { tasks } = await renderApp('/');
    act(() => tasks.setState({ syncError: '同步失败' }));
    await userEvent.click(screen.getByRole('button', { name: '关闭同步错误' }));
    expect(tasks.getState().syncError).toBeNull();
  });

  it('the guest sign-in button urges once there are three live tasks', async () => {
    const { tasks } = await renderApp('/');
    await screen.findByRole('button', { name: '登录同步' });
    act(() => tasks.setState({ tasks: [makeTask({ id: '1' }), makeTask({ id: '2' }), makeTask({ id: '3', deletedAt: '2025-01-01' })] }));
    expect(screen.getByRole('button', { name: '登录同步' })).toBeTruthy();
    act(() => tasks.setState({ tasks: [makeTask({ id: '1' }), makeTask({ id: '2' }), makeTask({ id: '4' })] }));
    expect(screen.getByRole('button', { name: '⚠️ 登录同步' }).className).toContain('banner__action--bounce');
  });

  it('shows the back-online banner for a moment after a return online', async () => {
    await renderApp('/');
    vi.useFakeTimers();
    try {
      act(() => void window.dispatchEvent(new Event('offline')));
      expect(screen.getByText('网络已断开，操作将在恢复后同步')).toBeTruthy();
      act(() => void window.dispatchEvent(new Event('online')));
      expect(screen.getByText('网络已恢复')).toBeTruthy();
      expect(screen.queryByText('网络已断开，操作将在恢复后同步')).toBeNull();
      act(() => void vi.advanceTimersByTime(2000));
      expect(screen.queryByText('网络已恢复')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('applies a stored dark theme at start', async () => {
    localStorage.setItem('corvane-theme', 'dark');
    await renderApp('/');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });
});

describe('sign-in transition', () => {
  it.each([
    ['guest to account reloads tasks', GUEST, ACCOUNT, 1],
    ['no user to account reloads tasks', null, ACCOUNT, 1],
    ['account to account does not', ACCOUNT, { ...ACCOUNT, id: 'u2' }, 0],
    ['guest to guest does not', GUEST, { ...GUEST, id: 'g2' }, 0],
    ['account to no user does not', ACCOUNT, null, 0],
  ])('%s', async (_name, before, after, reloads) => {
    const { auth, tasks, paths } = await renderApp('/');
    await waitFor(() => expect(paths()).toHaveLength(4));
    const loadFromApi = vi.spyOn(tasks.getState(), 'loadFromApi').mockResolvedValue();
    act(() => auth.setState({ user: before }));
    loadFromApi.mockClear();
    act(() => auth.setState({ user: after }));
    expect(loadFromApi).toHaveBeenCalledTimes(reloads);
  });
});

describe('native events', () => {
  it('"task:create" asks the shell for the task modal window, "task-modal:closed" clears the request', async () => {
    const fake = installFakeNative();
    const { tasks } = await renderApp('/');
    act(() => fake.fire('task:create', null));
    expect(fake.calls.find((c) => c.name === 'create_task_modal_window')?.args).toEqual({ mode: 'create' });
    act(() => fake.fire('task:create', null));
    await waitFor(() => expect(fake.calls.some((c) => c.name === 'focus_task_modal_window')).toBe(true));
    act(() => fake.fire('task-modal:closed', null));
    expect(tasks.getState()).toMatchObject({ isCreateModalOpen: false, isEditModalOpen: false, selectedTaskId: null });
  });

  it('an edit request opens the task modal window for the selected task', async () => {
    const fake = installFakeNative();
    const { tasks } = await renderApp('/');
    act(() => {
      tasks.getState().setSelectedTask('t9');
      tasks.getState().setEditModalOpen(true);
    });
    expect(fake.calls.find((c) => c.name === 'create_task_modal_window')?.args).toEqual({ mode: 'edit', taskId: 't9' });
  });

  it('"sticky:create" pins the selected task', async () => {
    const fake = installFakeNative();
    const { tasks } = await renderApp('/');
    act(() => fake.fire('sticky:create', null));
    expect(fake.calls.some((c) => c.name === 'create_sticky_window')).toBe(false);
    act(() => tasks.getState().setSelectedTask('t5'));
    act(() => fake.fire('sticky:create', null));
    // The pin is kept before the note opens.
    await vi.waitFor(() => expect(fake.calls.find((c) => c.name === 'create_sticky_window')?.args).toEqual({ taskId: 't5' }));
  });

  it('"theme:toggle" switches the theme', async () => {
    const fake = installFakeNative();
    const { theme } = await renderApp('/');
    act(() => fake.fire('theme:toggle', null));
    expect(theme.getState().theme).toBe('dark');
    expect(localStorage.getItem('corvane-theme')).toBe('dark');
  });

  it('"corvane:store-changed" reloads tasks and lists', async () => {
    const fake = installFakeNative();
    const { paths } = await renderApp('/');
    await waitFor(() => expect(paths()).toHaveLength(4));
    act(() => fake.fire('corvane:store-changed', {}));
    await waitFor(() => expect(paths().slice(4)).toEqual(LOAD));
  });

  it.each(['/sticky?taskId=t1', '/task-modal?mode=create'])(
    'in %s the tray and shortcut actions are left to the main window',
    async (path) => {
      const fake = installFakeNative();
      const { tasks } = await renderApp(path);
      act(() => tasks.getState().setSelectedTask('t5'));
      act(() => {
        fake.fire('task:create', null);
        fake.fire('sticky:create', null);
        fake.fire('pomodoro:start', null);
      });
      expect(fake.calls.filter((c) => c.name === 'create_task_modal_window' || c.name === 'create_sticky_window')).toEqual([]);
      expect(screen.queryByRole('heading', { name: '番茄钟' })).toBeNull();
    },
  );

  it('"pomodoro:start" goes to the pomodoro page and starts the timer 300 ms later', async () => {
    const fake = installFakeNative();
    await renderApp('/');
    // The module registry of this App (renderApp starts a fresh one).
    const { usePomodoroStore } = await import('../pomodoro/pomodoroStore');
    const started = Date.now();
    act(() => fake.fire('pomodoro:start', null));
    expect(await screen.findByRole('heading', { name: '番茄钟' })).toBeTruthy();
    await waitFor(() => expect(usePomodoroStore.getState().isRunning).toBe(true));
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);
    expect(await screen.findByRole('button', { name: '暂停' })).toBeTruthy();
    act(() => usePomodoroStore.getState().reset());
  });
});

describe('external links', () => {
  it.each([
    ['another site opens in the system browser', 'https://example.com/help', true],
    ['the document origin is left alone', `${window.location.origin}/x`, false],
    ['a relative address is left alone', '#/calendar', false],
  ])('%s', async (_name, href, intercepted) => {
    const fake = installFakeNative();
    await renderApp('/');
    const link = document.createElement('a');
    link.href = href;
    link.innerHTML = '<span>打开</span>';
    document.body.appendChild(link);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.querySelector('span')!.dispatchEvent(click);
    link.remove();
    expect(click.defaultPrevented).toBe(intercepted);
    const opened = fake.calls.filter((c) => c.name === 'shell.open').map((c) => c.args);
    expect(opened).toEqual(intercepted ? [{ url: href }] : []);
  });
});

describe('pages loaded on demand', () => {
  const asAdmin = () => {
    withAccount();
    localStorage.setItem('corvane-auth-web', JSON.stringify({ state: { user: { ...ACCOUNT, role: 'ADMIN' } }, version: 0 }));
  };
  const adminService: Table = {
    '/users/me': [() => envelope({ ...ACCOUNT, role: 'ADMIN' })],
    '/admin/stats': [() => envelope({})],
    ...emptyLists,
  };

  it.each([
    ['/calendar', /^\d{4}年 ?\d{1,2}月/, undefined, guestService],
    ['/settings', '设置', undefined, guestService],
    ['/pomodoro', '番茄钟', undefined, guestService],
    ['/trash', '回收站', undefined, guestService],
    ['/admin', 'Corvane 运营后台', asAdmin, adminService],
    ['/task-modal?mode=create', '新建任务', undefined, guestService],
  ] as const)('%s renders its page once its chunk is in', async (path, heading, setUp, service) => {
    setUp?.();
    await renderApp(path, service);
    // The calendar's chunk brings the lunar calendar, whose first transform here takes seconds.
    expect(await screen.findByRole('heading', { name: heading }, { timeout: 5000 })).toBeTruthy();
  });

  it('the quick-create button shows over the frame\'s pages, not over the administration console', async () => {
    const quickCreate = { name: '快速创建任务 (/)' };
    const first = await renderApp('/settings', guestService);
    expect(await screen.findByRole('button', quickCreate)).toBeTruthy();
    first.view.unmount();
    asAdmin();
    await renderApp('/admin', adminService);
    await screen.findByRole('heading', { name: 'Corvane 运营后台' });
    expect(screen.queryByRole('button', quickCreate)).toBeNull();
  });

  it('the board\'s assistant, which loads after the board, creates tasks through the task store', async () => {
    const { tasks } = await renderApp('/');
    await screen.findByRole('button', { name: 'AI 助手' });
    const addTask = vi.spyOn(tasks.getState(), 'addTask').mockResolvedValue(makeTask({ id: 'ai1', title: '写周报' }));
    const { useAiStore } = await import('../assistant/aiStore');
    act(() => useAiStore.setState({ currentDraft: { title: '写周报', importance: 'high', tags: [] } }));
    await act(() => useAiStore.getState().confirmDraft());
    expect(addTask).toHaveBeenCalledWith(expect.objectContaining({ title: '写周报', importance: 'high' }));
  });

  // A stale bundle can name a chunk that is gone: the frame's boundary must show, not a blank window.
  it.each([
    ['/calendar', './CalendarRoute'],
    ['/task-modal?mode=create', '../tasks/TaskModalPage'],
    ['/', './boardAssistant'],
  ])('%s with its chunk failing to load shows the error page, which reloads', async (path, chunk) => {
    vi.doMock(chunk, () => {
      throw new TypeError('Failed to fetch dynamically imported module');
    });
    try {
      await renderApp(path);
      expect(await screen.findByRole('heading', { name: '出错了' })).toBeTruthy();
      const { reloadDocument } = await import('../lib/pageReload');
      await userEvent.click(screen.getByRole('button', { name: '刷新页面' }));
      expect(reloadDocument).toHaveBeenCalled();
    } finally {
      vi.doUnmock(chunk);
    }
  });
});
