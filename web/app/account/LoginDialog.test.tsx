import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { authApi } from '../../lib/api/authApi';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { envelope, stubFetch } from '../../lib/testing/fetchDouble';
import { useTaskStore } from '../../tasks/taskStore';
import { passSeconds } from './dialogTesting';
import { LoginDialog } from './LoginDialog';
import { wechatRedirectAddress } from './wechatStart';
import { endWechatSignIn, pendingWechatState } from './wechatPending';

vi.mock('../../tasks/taskStore', async () => {
  const { create } = await import('zustand');
  return { useTaskStore: create<Record<string, unknown>>()(() => ({})) };
});

type Table = Parameters<typeof stubFetch>[0];

const TERMS = '请阅读并同意《用户协议》和《隐私政策》';
const ACCOUNT = { id: 'u1', role: 'USER', email: 'a@b.c', hasPassword: true };
const signedIn = () => envelope({ accessToken: 'a2', refreshToken: 'r2', user: ACCOUNT });
const refused = (message: string) => () => envelope(null, { code: 400, message, status: 400 });
const codeSent = (cooldown = 60) => () => envelope({ cooldown, sent: true });
const authUrlPath = () => `/auth/wechat/auth-url?redirectUri=${encodeURIComponent(wechatRedirectAddress())}&type=open`;

const initialAuth = useAuthStore.getState();
const syncLocalToApi = vi.fn();
const openExternalUrl = vi.fn();

beforeEach(() => {
  syncLocalToApi.mockReset().mockResolvedValue(undefined);
  openExternalUrl.mockReset().mockResolvedValue(null);
  useTaskStore.setState({ syncLocalToApi } as never);
  window.electronAPI = { openExternalUrl } as never;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  useAuthStore.setState(initialAuth, true);
  delete window.electronAPI;
  removeFakeNative();
  endWechatSignIn();
  vi.useRealTimers();
});

function renderDialog(table: Table = {}) {
  const requests = stubFetch(table);
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(<LoginDialog onClose={onClose} />);
  const sent = () => requests.map((r) => [r.url.replace(/^.*?\/api\/v1/, ''), r.body ? JSON.parse(String(r.body)) : null]);
  return { user, onClose, requests, sent };
}

type User = ReturnType<typeof userEvent.setup>;
const button = (name: string) => screen.getByRole('button', { name });
const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const shownMessage = () => screen.queryByRole('alert')?.textContent ?? null;

async function fill(user: User, values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) {
    await user.clear(field(label));
    if (value) await user.type(field(label), value);
  }
}

type Place = 'wechat' | 'password' | 'code' | 'reset' | 'reset-verify';

/** Brings the dialog to a tab or a reset step; reaching "verify" dispatches one code. */
async function goTo(user: User, place: Place) {
  if (place === 'password' || place.startsWith('reset')) await user.click(screen.getByRole('tab', { name: '密码登录' }));
  if (place === 'code') await user.click(screen.getByRole('tab', { name: '验证码登录' }));
  if (place.startsWith('reset')) await user.click(button('忘记密码？'));
  if (place === 'reset-verify') {
    await fill(user, { 邮箱地址: 'a@b.c' });
    await user.click(button('发送验证码'));
    await screen.findByLabelText('新密码（至少 6 位）');
  }
}

interface CheckCase {
  at: Place;
  values: Record<string, string>;
  termsCleared?: boolean;
  press: string;
  message: string;
}

const good = { 邮箱地址: 'a@b.c', '6 位验证码': '123456' };

describe('checks before calling the service', () => {
  it.each<[string, CheckCase]>([
    ['send code: no "@"', { at: 'code', values: { 邮箱地址: 'ab.c' }, press: '发送验证码', message: '请输入有效的邮箱地址' }],
    ['code sign-in: terms first', { at: 'code', values: { 邮箱地址: 'ab.c', '6 位验证码': '1' }, termsCleared: true, press: '登录 / 注册', message: TERMS }],
    ['code sign-in: then the "@"', { at: 'code', values: { 邮箱地址: 'ab.c', '6 位验证码': '1' }, press: '登录 / 注册', message: '请输入有效的邮箱地址' }],
    ['code sign-in: then 6 digits', { at: 'code', values: { ...good, '6 位验证码': '12345' }, press: '登录 / 注册', message: '请输入 6 位验证码' }],
    ['password sign-in: terms first', { at: 'password', values: { 邮箱地址: 'ab.c', '密码（至少 6 位）': '1' }, termsCleared: true, press: '登录', message: TERMS }],
    ['password sign-in: then the "@"', { at: 'password', values: { 邮箱地址: 'ab.c', '密码（至少 6 位）': '1' }, press: '登录', message: '请输入有效的邮箱地址' }],
    ['password sign-in: then 6 characters', { at: 'password', values: { 邮箱地址: 'a@b.c', '密码（至少 6 位）': '12345' }, press: '登录', message: '密码至少 6 位' }],
    ['WeChat start: terms', { at: 'wechat', values: {}, termsCleared: true, press: '微信一键登录', message: TERMS }],
    ['pasted code of 9 characters', { at: 'wechat', values: { 粘贴浏览器中的授权码: '123456789' }, press: '登录', message: '请输入有效的微信授权码' }],
    ['pasted code of 9 characters and blanks', { at: 'wechat', values: { 粘贴浏览器中的授权码: ' 123456789 ' }, press: '登录', message: '请输入有效的微信授权码' }],
    ['reset, send code: no "@"', { at: 'reset', values: { 邮箱地址: 'ab.c' }, press: '发送验证码', message: '请输入有效的邮箱地址' }],
    ['reset: code first', { at: 'reset-verify', values: { '6 位验证码': '1', '新密码（至少 6 位）': '1', 确认新密码: '2' }, press: '重置密码', message: '请输入 6 位验证码' }],
    ['reset: then the new password', { at: 'reset-verify', values: { '6 位验证码': '123456', '新密码（至少 6 位）': '12345', 确认新密码: '2' }, press: '重置密码', message: '新密码至少 6 位' }],
    ['reset: then the confirmation', { at: 'reset-verify', values: { '6 位验证码': '123456', '新密码（至少 6 位）': '123456', 确认新密码: '123457' }, press: '重置密码', message: '两次输入的密码不一致' }],
  ])('%s', async (_name, { at, values, termsCleared, press, message }) => {
    const { user, onClose, requests } = renderDialog({ '/auth/email/send-code': [codeSent()] });
    await goTo(user, at);
    await fill(user, values);
    if (termsCleared) await user.click(field('我已阅读并同意'));
    const before = requests.length;
    await user.click(button(press));
    expect(shownMessage()).toBe(message);
    expect(requests).toHaveLength(before);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('clears the earlier message and the store\'s error before each action', async () => {
    const { user } = renderDialog({ '/auth/email/send-code': [codeSent()] });
    act(() => useAuthStore.setState({ error: '登录已过期，请重新登录' }));
    expect(shownMessage()).toBe('登录已过期，请重新登录');
    await goTo(user, 'code');
    await fill(user, { 邮箱地址: 'ab.c' });
    act(() => useAuthStore.setState({ error: '旧的错误' }));
    await user.click(button('发送验证码'));
    expect(shownMessage()).toBe('请输入有效的邮箱地址');
    expect(useAuthStore.getState().error).toBeNull();
    await fill(user, { 邮箱地址: 'a@b.c' });
    await user.click(button('发送验证码'));
    await screen.findByRole('button', { name: '60s' });
    expect(shownMessage()).toBeNull();
  });

  it('the code input keeps only digits, at most six', async () => {
    const { user } = renderDialog();
    await goTo(user, 'code');
    await user.type(field('6 位验证码'), 'a1b2c3d4e5f6g7h8');
    expect(field('6 位验证码').value).toBe('123456');
  });
});

describe('calls and their failures', () => {
  it.each<[string, Place, Record<string, string>, string, string, string]>([
    ['code dispatch', 'code', { 邮箱地址: 'a@b.c' }, '发送验证码', '/auth/email/send-code', '发送过于频繁，请稍后再试'],
    ['code sign-in', 'code', good, '登录 / 注册', '/auth/email/login', '验证码错误'],
    ['password sign-in', 'password', { 邮箱地址: 'a@b.c', '密码（至少 6 位）': 'secret1' }, '登录', '/auth/email/login-password', '邮箱或密码错误'],
    ['pasted code', 'wechat', { 粘贴浏览器中的授权码: 'code-0123456' }, '登录', '/auth/wechat', '授权码已失效'],
  ])('a refused %s shows the service\'s message and keeps the dialog open', async (_name, at, values, press, path, message) => {
    const { user, onClose } = renderDialog({ [path]: [refused(message)] });
    await goTo(user, at);
    await fill(user, values);
    await user.click(button(press));
    await waitFor(() => expect(shownMessage()).toBe(message));
    expect(onClose).not.toHaveBeenCalled();
    expect(syncLocalToApi).not.toHaveBeenCalled();
  });

  it('a refused WeChat start shows the service\'s message', async () => {
    const { user, onClose } = renderDialog({ [authUrlPath()]: [refused('微信登录暂不可用')] });
    await user.click(button('微信一键登录'));
    await waitFor(() => expect(shownMessage()).toBe('微信登录暂不可用'));
    expect(onClose).not.toHaveBeenCalled();
  });

  // A failure without a message of its own.
  const bare = () => Promise.reject(new Error(''));
  it.each<[string, Place, Record<string, string>, string, () => void, string]>([
    ['code dispatch', 'code', { 邮箱地址: 'a@b.c' }, '发送验证码', () => useAuthStore.setState({ sendEmailCode: bare }), '发送失败'],
    ['code sign-in', 'code', good, '登录 / 注册', () => useAuthStore.setState({ emailLogin: bare }), '登录失败'],
    ['password sign-in', 'password', { 邮箱地址: 'a@b.c', '密码（至少 6 位）': 'secret1' }, '登录', () => useAuthStore.setState({ passwordLogin: bare }), '登录失败'],
    ['pasted code', 'wechat', { 粘贴浏览器中的授权码: 'code-0123456' }, '登录', () => useAuthStore.setState({ wechatLogin: bare }), '微信登录失败'],
    ['WeChat start', 'wechat', {}, '微信一键登录', () => vi.spyOn(authApi, 'getWechatAuthUrl').mockImplementation(bare), '微信登录失败'],
    ['reset dispatch', 'reset', { 邮箱地址: 'a@b.c' }, '发送验证码', () => useAuthStore.setState({ sendEmailCode: bare }), '发送失败'],
  ])('a %s failing without a message shows the fallback', async (_name, at, values, press, breakIt, fallback) => {
    const { user } = renderDialog();
    breakIt();
    await goTo(user, at);
    await fill(user, values);
    await user.click(button(press));
    await waitFor(() => expect(shownMessage()).toBe(fallback));
  });
});

describe('signing in', () => {
  it('by code: sends the trimmed email and the code, closes, then uploads the guest\'s data', async () => {
    let answer!: (response: Response) => void;
    const { user, onClose, sent } = renderDialog({
      '/auth/email/login': [() => new Promise<Response>((resolve) => (answer = resolve)) as never],
    });
    const order: string[] = [];
    onClose.mockImplementation(() => order.push('close'));
    syncLocalToApi.mockImplementation(async () => order.push('upload'));
    await goTo(user, 'code');
    await fill(user, { 邮箱地址: '  a@b.c ', '6 位验证码': '123456' });
    await user.click(button('登录 / 注册'));
    const busy = await screen.findByRole('button', { name: '登录中...' });
    expect(busy).toHaveProperty('disabled', true);
    answer(signedIn());
    await waitFor(() => expect(order).toEqual(['close', 'upload']));
    expect(sent()).toEqual([['/auth/email/login', { email: 'a@b.c', code: '123456', deviceId: expect.any(String) }]]);
    expect(useAuthStore.getState().user).toMatchObject(ACCOUNT);
  });

  it('by password: sends the password as typed', async () => {
    const { user, onClose, sent } = renderDialog({ '/auth/email/login-password': [signedIn] });
    await goTo(user, 'password');
    await fill(user, { 邮箱地址: ' a@b.c', '密码（至少 6 位）': ' pass word ' });
    await user.keyboard('{Enter}');
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(sent()[0][1]).toMatchObject({ email: 'a@b.c', password: ' pass word ' });
    expect(syncLocalToApi).toHaveBeenCalledTimes(1);
  });

  it('by a pasted code, also with the terms box cleared', async () => {
    const { user, onClose, sent } = renderDialog({ '/auth/wechat': [signedIn] });
    await user.click(field('我已阅读并同意'));
    expect(button('登录')).toHaveProperty('disabled', true);
    await fill(user, { 粘贴浏览器中的授权码: '  0a1b2c3d4e5f \n' });
    await user.click(button('登录'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(sent()[0][1]).toMatchObject({ code: '0a1b2c3d4e5f', type: 'open' });
  });

  it('a failed upload of the guest\'s data is logged, not shown as a failed sign-in', async () => {
    syncLocalToApi.mockRejectedValue(new Error('上传失败'));
    const { user, onClose } = renderDialog({ '/auth/email/login-password': [signedIn] });
    await goTo(user, 'password');
    await fill(user, { 邮箱地址: 'a@b.c', '密码（至少 6 位）': 'secret1' });
    await user.click(button('登录'));
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('[LoginDialog] syncLocalToApi failed:', new Error('上传失败')),
    );
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(shownMessage()).toBeNull();
  });
});

describe('WeChat start', () => {
  it('records the state, opens the page through the bridge and stays open', async () => {
    const page = 'https://open.weixin.qq.com/connect/qrconnect?appid=wx1&state=st-9#wechat_redirect';
    const { user, onClose, sent } = renderDialog({ [authUrlPath()]: [() => envelope({ url: page })] });
    await user.click(button('微信一键登录'));
    await waitFor(() => expect(openExternalUrl).toHaveBeenCalledWith(page));
    expect(sent()).toEqual([[authUrlPath(), null]]);
    expect(pendingWechatState()).toBe('st-9');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: '欢迎使用Zorvik' })).toBeTruthy();
    expect(shownMessage()).toBeNull();
  });

  it('a failed start records nothing', async () => {
    const { user } = renderDialog({ [authUrlPath()]: [refused('微信登录暂不可用')] });
    await user.click(button('微信一键登录'));
    await screen.findByText('微信登录暂不可用');
    expect(pendingWechatState()).toBeNull();
    expect(openExternalUrl).not.toHaveBeenCalled();
  });
});

describe('countdown', () => {
  it('counts the cooldown down each second and enables the button again at 0', async () => {
    vi.useFakeTimers();
    useAuthStore.setState({ sendEmailCode: async () => ({ cooldown: 60 }) });
    render(<LoginDialog onClose={() => {}} />);
    fireEvent.click(screen.getByRole('tab', { name: '验证码登录' }));
    fireEvent.change(field('邮箱地址'), { target: { value: 'a@b.c' } });
    fireEvent.click(button('发送验证码'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(button('60s')).toHaveProperty('disabled', true);
    await passSeconds(1);
    expect(button('59s')).toHaveProperty('disabled', true);
    await passSeconds(58);
    expect(button('1s')).toHaveProperty('disabled', true);
    await passSeconds(1);
    expect(button('发送验证码')).toHaveProperty('disabled', false);
  });
});

describe('password reset', () => {
  it('goes from the code dispatch to the new password to success, and "去登录" returns with the fields cleared', async () => {
    const { user, sent } = renderDialog({
      '/auth/email/send-code': [codeSent()],
      '/auth/password/reset': [() => envelope(null)],
    });
    await goTo(user, 'reset');
    expect(screen.getByText('我们将向您的邮箱发送验证码以重置密码')).toBeTruthy();
    await fill(user, { 邮箱地址: ' a@b.c ' });
    await user.click(button('发送验证码'));
    await fill(user, { '6 位验证码': '123456', '新密码（至少 6 位）': 'secret1', 确认新密码: 'secret1' });
    await user.click(button('重置密码'));
    await screen.findByText('密码重置成功，请使用新密码登录');
    expect(sent()).toEqual([
      ['/auth/email/send-code', { email: 'a@b.c' }],
      ['/auth/password/reset', { email: 'a@b.c', code: '123456', newPassword: 'secret1' }],
    ]);

    await user.click(button('去登录'));
    expect(field('密码（至少 6 位）')).toBeTruthy();
    expect(screen.queryByText('密码重置成功，请使用新密码登录')).toBeNull();
    // The code field is shared with the code tab, which a mode change leaves alone.
    await user.click(screen.getByRole('tab', { name: '验证码登录' }));
    expect(field('6 位验证码').value).toBe('');
  });

  it('a failed code dispatch shows the service\'s message and stays on the first step', async () => {
    const { user } = renderDialog({ '/auth/email/send-code': [refused('该邮箱未注册')] });
    await goTo(user, 'reset');
    await fill(user, { 邮箱地址: 'a@b.c' });
    await user.click(button('发送验证码'));
    await screen.findByText('该邮箱未注册');
    expect(screen.getByText('我们将向您的邮箱发送验证码以重置密码')).toBeTruthy();
    expect(screen.queryByLabelText('新密码（至少 6 位）')).toBeNull();
  });

  it('a refused reset shows the service\'s message and stays on the new password', async () => {
    const { user } = renderDialog({ '/auth/email/send-code': [codeSent()], '/auth/password/reset': [refused('验证码已过期')] });
    await goTo(user, 'reset-verify');
    await fill(user, { '6 位验证码': '123456', '新密码（至少 6 位）': 'secret1', 确认新密码: 'secret1' });
    await user.click(button('重置密码'));
    await screen.findByText('验证码已过期');
    expect(field('新密码（至少 6 位）')).toBeTruthy();
  });

  it('"返回登录" closes the flow, which opens again on its first step', async () => {
    const { user } = renderDialog({ '/auth/email/send-code': [codeSent()] });
    await goTo(user, 'reset-verify');
    await user.click(button('返回登录'));
    expect(field('密码（至少 6 位）')).toBeTruthy();
    await user.click(button('忘记密码？'));
    expect(screen.getByText('我们将向您的邮箱发送验证码以重置密码')).toBeTruthy();
  });
});

describe('changing the mode', () => {
  it('from the reset flow\'s second step closes the flow and clears the messages', async () => {
    const { user } = renderDialog({ '/auth/email/send-code': [codeSent()] });
    await goTo(user, 'reset-verify');
    await fill(user, { '6 位验证码': '123456', '新密码（至少 6 位）': 'secret1', 确认新密码: 'other1' });
    await user.click(button('重置密码'));
    expect(shownMessage()).toBe('两次输入的密码不一致');
    act(() => useAuthStore.setState({ error: '旧的错误' }));

    await user.click(screen.getByRole('tab', { name: '验证码登录' }));
    expect(screen.getByRole('tab', { name: '验证码登录' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.queryByLabelText('新密码（至少 6 位）')).toBeNull();
    expect(shownMessage()).toBeNull();
    expect(useAuthStore.getState().error).toBeNull();

    await user.click(screen.getByRole('tab', { name: '密码登录' }));
    expect(field('密码（至少 6 位）')).toBeTruthy();
    expect(screen.queryByText('我们将向您的邮箱发送验证码以重置密码')).toBeNull();
  });
});

describe('the dialog', () => {
  it('is a modal dialog titled "欢迎使用Zorvik" that opens on the WeChat tab, and "稍后再说" closes it', async () => {
    const { user, onClose } = renderDialog();
    const dialog = screen.getByRole('dialog', { name: '欢迎使用Zorvik' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getAllByRole('tab').map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['微信登录', 'true'],
      ['密码登录', 'false'],
      ['验证码登录', 'false'],
    ]);
    expect(field('我已阅读并同意').checked).toBe(true);
    await user.click(button('稍后再说'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps Tab cycling inside after the panel changed', async () => {
    const { user } = renderDialog();
    const first = screen.getByRole('tab', { name: '微信登录' });
    await waitFor(() => expect(document.activeElement).toBe(first));
    await user.click(screen.getByRole('tab', { name: '验证码登录' }));
    button('稍后再说').focus();
    await user.tab();
    expect(document.activeElement).toBe(first);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(button('稍后再说'));
  });

  it.each([
    ['《用户协议》', '/terms'],
    ['《隐私政策》', '/privacy'],
  ])('%s opens the service\'s page in the system browser in the desktop, else in a new tab', async (name, path) => {
    const { user } = renderDialog();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await user.click(button(name));
    expect(open).toHaveBeenCalledWith(expect.stringMatching(new RegExp(`^https?://[^/]+${path}$`)), '_blank', 'noopener');
    expect(openExternalUrl).not.toHaveBeenCalled();

    installFakeNative();
    await user.click(button(name));
    expect(openExternalUrl).toHaveBeenCalledWith(`https://svc.example${path}`);
    expect(open).toHaveBeenCalledTimes(1);
  });
});
