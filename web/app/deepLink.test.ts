import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../lib/api/errors';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';

const link = (query: string) => `com.corvane.app://auth?${query}`;

/**
 * A fresh window whose sign-in steps write to one timeline with the native calls.
 * `pending` is the WeChat sign-in this window started (undefined: none).
 */
async function setUp({ pending, startUrls = null }: { pending?: string; startUrls?: unknown } = {}) {
  vi.resetModules();
  const fake = installFakeNative({ 'deepLink.getCurrent': startUrls });
  const { timeline } = fake;
  const [{ startDeepLinkHandling }, wechat, { useAuthStore }, { useTaskStore }, { useToastStore }] = await Promise.all([
    import('./deepLink'),
    import('./account/wechatPending'),
    import('../lib/account/authStore'),
    import('../tasks/taskStore'),
    import('../lib/toast'),
  ]);
  if (pending !== undefined) wechat.beginWechatSignIn(pending);
  const wechatLogin = vi.fn(async (code: string, type: string) => {
    timeline.push(`wechatLogin:${code}:${type}`);
  });
  useAuthStore.setState({ wechatLogin });
  useTaskStore.setState({
    syncLocalToApi: async () => void timeline.push('syncLocalToApi'),
    loadFromApi: async () => void timeline.push('loadFromApi'),
  });
  useToastStore.setState({ addToast: (type, message) => void timeline.push(`toast:${type}:${message}`) });
  const stop = startDeepLinkHandling({ closeLoginDialog: () => timeline.push('closeLoginDialog') });
  await settle();
  return { ...fake, stop, wechatLogin, pending: wechat.pendingWechatState };
}

const settle = () => new Promise((resolve) => setTimeout(resolve));

const SIGN_IN = [
  'invoke:focus_main_window',
  'closeLoginDialog',
  'toast:success:微信授权成功，正在登录...',
  'wechatLogin:C0DE:open',
  'syncLocalToApi',
  'loadFromApi',
  'toast:success:登录成功',
];

afterEach(() => removeFakeNative());

function quietConsole() {
  return {
    info: vi.spyOn(console, 'info').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
  };
}

describe('auth deep link', () => {
  it.each([
    ['no WeChat sign-in is pending', undefined, link('code=C0DE&state=s1'), 'no WeChat sign-in pending'],
    ['the state differs', 's1', link('code=C0DE&state=s2'), 'state does not match'],
    ['the state is missing', 's1', link('code=C0DE'), 'state does not match'],
  ])('is ignored with a warning when %s', async (_, pending, url, warning) => {
    const log = quietConsole();
    const env = await setUp({ pending });
    env.fire('deep-link:urls', [url]);
    await settle();
    expect(env.wechatLogin).not.toHaveBeenCalled();
    expect(env.timeline.filter((entry) => !entry.startsWith('platform:'))).toEqual([]);
    expect(log.warn).toHaveBeenCalledWith(expect.stringContaining(warning));
    expect(env.pending()).toBe(pending ?? null);
  });

  it('without a code warns and goes on with the next URL, keeping the sign-in pending for it', async () => {
    const log = quietConsole();
    const env = await setUp({ pending: 's1' });
    env.fire('deep-link:urls', [link('state=s1'), link('code=C0DE&state=s1')]);
    await settle();
    expect(log.warn).toHaveBeenCalledWith('[DeepLink] auth url missing code:', link('state=s1'));
    expect(env.wechatLogin).toHaveBeenCalledOnce();
  });

  it('only logs a URL that is not an auth link', async () => {
    const log = quietConsole();
    const env = await setUp({ pending: '' });
    env.fire('deep-link:urls', ['com.corvane.app://open?code=C0DE']);
    await settle();
    expect(log.info).toHaveBeenCalledWith('[DeepLink] received:', 'com.corvane.app://open?code=***');
    expect(log.warn).not.toHaveBeenCalled();
    expect(env.wechatLogin).not.toHaveBeenCalled();
    expect(env.pending()).toBe('');
  });

  it.each([
    ['its state matches', 's1', link('code=C0DE&state=s1')],
    ['the pending sign-in has no state', '', link('code=C0DE&state=anything')],
    ['the code is percent-encoded', 's 1', link('code=C0%44E&state=s%201')],
  ])('signs in when %s: focus, close, toast, login, copy guest tasks, load, toast', async (_, pending, url) => {
    const log = quietConsole();
    const env = await setUp({ pending });
    env.fire('deep-link:urls', [url]);
    await settle();
    expect(env.timeline.filter((entry) => !entry.startsWith('platform:'))).toEqual(SIGN_IN);
    expect(env.pending()).toBeNull();
    expect(log.info.mock.calls.flat().join(' ')).not.toContain('C0');
  });

  it('goes on when focusing the main window fails', async () => {
    quietConsole();
    const env = await setUp({ pending: 's1' });
    env.native.invoke = () => Promise.reject('main window not found');
    env.fire('deep-link:urls', [link('code=C0DE&state=s1')]);
    await settle();
    expect(env.wechatLogin).toHaveBeenCalledOnce();
    expect(env.timeline).toContain('toast:success:登录成功');
  });

  it.each([
    ['the service message', new ApiError('授权码已过期', 400, 400), '授权码已过期'],
    ['"微信登录失败" without one', 'refused', '微信登录失败'],
  ])('a failed sign-in shows %s and is logged', async (_, failure, shown) => {
    const log = quietConsole();
    const env = await setUp({ pending: 's1' });
    env.wechatLogin.mockRejectedValue(failure);
    env.fire('deep-link:urls', [link('code=C0DE&state=s1')]);
    await settle();
    expect(env.timeline.slice(-1)).toEqual([`toast:error:${shown}`]);
    expect(env.timeline).not.toContain('loadFromApi');
    expect(log.error).toHaveBeenCalledWith('[DeepLink] wechat login failed:', failure);
  });

  it('handles the links the program was started with, and the same link again signs in once', async () => {
    const log = quietConsole();
    const url = link('code=C0DE&state=s1');
    const env = await setUp({ pending: 's1', startUrls: [url] });
    expect(env.timeline.filter((entry) => !entry.startsWith('platform:'))).toEqual(SIGN_IN);
    env.fire('deep-link:urls', [url]);
    await settle();
    expect(env.wechatLogin).toHaveBeenCalledOnce();
    expect(log.warn).toHaveBeenCalledWith(expect.stringContaining('no WeChat sign-in pending'));
  });

  it('handles activations in arrival order, each after the previous has finished', async () => {
    const log = quietConsole();
    const env = await setUp({ pending: 's1' });
    let finish!: () => void;
    env.wechatLogin.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    env.fire('deep-link:urls', [link('code=C0DE&state=s1')]);
    env.fire('deep-link:urls', ['com.corvane.app://second']);
    await settle();
    expect(log.info).not.toHaveBeenCalledWith('[DeepLink] received:', 'com.corvane.app://second');
    finish();
    await settle();
    expect(log.info).toHaveBeenLastCalledWith('[DeepLink] received:', 'com.corvane.app://second');
    expect(env.timeline).toContain('toast:success:登录成功');
  });

  it('logs a failed set-up, and stops listening when stopped', async () => {
    const log = quietConsole();
    vi.resetModules();
    const fake = installFakeNative({ 'deepLink.getCurrent': new Error('no deep-link service') });
    const { startDeepLinkHandling } = await import('./deepLink');
    const stop = startDeepLinkHandling({ closeLoginDialog: () => {} });
    await settle();
    expect(log.error).toHaveBeenCalledWith('[DeepLink] setup failed:', 'no deep-link service');
    expect(fake.listenerCount('deep-link:urls')).toBe(1);
    stop();
    expect(fake.listenerCount('deep-link:urls')).toBe(0);
  });
});
