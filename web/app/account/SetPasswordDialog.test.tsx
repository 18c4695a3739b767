import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { envelope, stubFetch } from '../../lib/testing/fetchDouble';
import { passSeconds } from './dialogTesting';
import { SetPasswordDialog } from './SetPasswordDialog';

const EMAIL = 'a@b.c';
const CODE = '6 位验证码';
const PASSWORD = '新密码（至少 6 位）';
const CONFIRMATION = '确认新密码';

const initialAuth = useAuthStore.getState();

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  useAuthStore.setState(initialAuth, true);
  vi.useRealTimers();
});

function renderDialog(table: Parameters<typeof stubFetch>[0] = {}) {
  const requests = stubFetch(table);
  const onClose = vi.fn();
  const onSuccess = vi.fn();
  const user = userEvent.setup();
  render(<SetPasswordDialog email={EMAIL} onClose={onClose} onSuccess={onSuccess} />);
  const sent = () => requests.map((r) => [r.url.replace(/^.*?\/api\/v1/, ''), JSON.parse(String(r.body))]);
  return { user, onClose, onSuccess, requests, sent };
}

const button = (name: string) => screen.getByRole('button', { name });
const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const shownMessage = () => screen.queryByRole('alert')?.textContent ?? null;

async function fill(user: ReturnType<typeof userEvent.setup>, values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) if (value) await user.type(field(label), value);
}

describe('SetPasswordDialog', () => {
  it('names the e-mail it verifies, and "稍后再说" closes', async () => {
    const { user, onClose } = renderDialog();
    expect(screen.getByRole('dialog', { name: '设置登录密码' })).toBeTruthy();
    expect(screen.getByText('验证邮箱后设置密码，下次可用密码快速登录')).toBeTruthy();
    expect(screen.getByText(`验证邮箱：${EMAIL}`)).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(field(CODE)));
    await user.click(button('稍后再说'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the code first', { [CODE]: '12345', [PASSWORD]: '1', [CONFIRMATION]: '2' }, '请输入 6 位验证码'],
    ['then the password', { [CODE]: '123456', [PASSWORD]: '12345', [CONFIRMATION]: '2' }, '密码至少 6 位'],
    ['then the confirmation', { [CODE]: '123456', [PASSWORD]: '123456', [CONFIRMATION]: '12345' }, '两次输入的密码不一致'],
  ])('checks %s and calls nothing', async (_name, values, message) => {
    const { user, requests, onSuccess } = renderDialog();
    await fill(user, values);
    await user.click(button('确认设置'));
    expect(shownMessage()).toBe(message);
    expect(requests).toHaveLength(0);
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it('keeps only digits of the code, at most six', async () => {
    const { user } = renderDialog();
    await user.type(field(CODE), '1a2b3c4d5e6f7');
    expect(field(CODE).value).toBe('123456');
  });

  it('sets the password, showing "保存中..." meanwhile, then calls back', async () => {
    let answer!: (response: Response) => void;
    const { user, onSuccess, sent } = renderDialog({
      '/auth/password/set': [() => new Promise<Response>((resolve) => (answer = resolve)) as never],
    });
    await fill(user, { [CODE]: '123456', [PASSWORD]: ' secret ', [CONFIRMATION]: ' secret ' });
    await user.keyboard('{Enter}');
    expect(button('保存中...')).toHaveProperty('disabled', true);
    answer(envelope(null));
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(sent()).toEqual([['/auth/password/set', { email: EMAIL, code: '123456', password: ' secret ' }]]);
  });

  it.each([
    ['the service\'s message', () => {}, '验证码错误'],
    ['the fallback', () => useAuthStore.setState({ setPassword: () => Promise.reject(new Error('')) }), '设置密码失败'],
  ])('a failed save shows %s and stays open', async (_name, breakIt, message) => {
    const { user, onSuccess, onClose } = renderDialog({
      '/auth/password/set': [() => envelope(null, { code: 400, message: '验证码错误', status: 400 })],
    });
    breakIt();
    await fill(user, { [CODE]: '123456', [PASSWORD]: 'secret', [CONFIRMATION]: 'secret' });
    await user.click(button('确认设置'));
    await waitFor(() => expect(shownMessage()).toBe(message));
    expect(button('确认设置')).toHaveProperty('disabled', false);
    expect(onSuccess).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ['the service\'s message', () => useAuthStore.setState({ sendEmailCode: () => Promise.reject(new Error('发送过于频繁')) }), '发送过于频繁'],
    ['the fallback', () => useAuthStore.setState({ sendEmailCode: () => Promise.reject(new Error('')) }), '发送失败'],
  ])('a failed code dispatch shows %s', async (_name, breakIt, message) => {
    const { user } = renderDialog();
    breakIt();
    await user.click(button('发送验证码'));
    await waitFor(() => expect(shownMessage()).toBe(message));
    expect(button('发送验证码')).toHaveProperty('disabled', false);
  });

  it('sends the code to its e-mail and waits out the returned cooldown', async () => {
    const { sent } = renderDialog({ '/auth/email/send-code': [() => envelope({ cooldown: 60, sent: true })] });
    fireEvent.click(button('发送验证码'));
    expect(await screen.findByRole('button', { name: '60s' })).toHaveProperty('disabled', true);
    expect(sent()).toEqual([['/auth/email/send-code', { email: EMAIL }]]);
  });

  it('counts its cooldown down each second and enables sending again at 0', async () => {
    vi.useFakeTimers();
    renderDialog();
    useAuthStore.setState({ sendEmailCode: async () => ({ cooldown: 2 }) });
    fireEvent.click(button('发送验证码'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(button('2s')).toHaveProperty('disabled', true);
    await passSeconds(1);
    expect(button('1s')).toHaveProperty('disabled', true);
    await passSeconds(1);
    expect(button('发送验证码')).toHaveProperty('disabled', false);
  });
});
