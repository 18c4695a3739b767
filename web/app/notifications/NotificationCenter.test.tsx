import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { notificationApi, type NotificationPage, type ServiceNotification } from '../../lib/api/notificationApi';
import { NotificationCenter } from './NotificationCenter';
import { useNotificationCenterStore } from './notificationCenterStore';

const ACCOUNT = { id: 'u1', role: 'USER' };
const createdAt = new Date(2024, 0, 5, 9, 7).toISOString();
const note = (id: string, isRead = false, body = ''): ServiceNotification => ({ id, title: `标题${id}`, body, isRead, createdAt });
const page = (notifications: ServiceNotification[], unreadCount = notifications.filter((n) => !n.isRead).length): NotificationPage => ({
  notifications,
  unreadCount,
});

let list: MockInstance<typeof notificationApi.list>;

beforeEach(() => {
  list = vi.spyOn(notificationApi, 'list').mockResolvedValue(page([]));
  useAuthStore.setState({ user: ACCOUNT });
});

afterEach(() => {
  useAuthStore.setState({ user: null });
  useNotificationCenterStore.getState().clear();
});

const bell = () => screen.getByRole('button', { name: /^通知/ });
const panel = () => screen.getByRole('dialog', { name: '通知' });
const badge = () => bell().querySelector('.notification-bell__badge')?.textContent ?? null;

async function renderCenter() {
  const view = render(<NotificationCenter />);
  await act(async () => {});
  return view;
}

// The panel's code loads when the bell is first opened.
async function openPanel() {
  await userEvent.click(bell());
  return screen.findByRole('dialog', { name: '通知' });
}

describe('the bell', () => {
  it.each([
    [150, '99+', '通知 99+ 条未读'],
    [99, '99', '通知 99 条未读'],
    [1, '1', '通知 1 条未读'],
    [0, null, '通知'],
  ])('with %i unread shows the badge %j, and says it in its name', async (unreadCount, text, name) => {
    list.mockResolvedValue(page([note('a')], unreadCount));
    await renderCenter();
    expect(badge()).toBe(text);
    expect(bell().getAttribute('aria-label')).toBe(name);
  });

  it('for a guest has no badge, and opens on the sign-in hint without asking the service', async () => {
    useAuthStore.setState({ user: { id: 'g1', role: 'GUEST' } });
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    await renderCenter();
    expect(badge()).toBeNull();
    expect(within(await openPanel()).getByText('登录后查看通知')).toBeTruthy();
    expect(list).not.toHaveBeenCalled();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('empties when the user signs out', async () => {
    list.mockResolvedValue(page([note('a')]));
    await renderCenter();
    await openPanel();
    expect(badge()).toBe('1');
    act(() => useAuthStore.setState({ user: null }));
    expect(badge()).toBeNull();
    expect(within(panel()).getByText('登录后查看通知')).toBeTruthy();
    expect(within(panel()).queryByText('标题a')).toBeNull();
  });
});

describe('the panel', () => {
  it('loads again on every opening, and closes on the bell, on a press outside and on Escape', async () => {
    await renderCenter();
    expect(list).toHaveBeenCalledTimes(1);
    await openPanel();
    expect(list).toHaveBeenCalledTimes(2);
    await userEvent.click(bell());
    expect(screen.queryByRole('dialog')).toBeNull();

    await openPanel();
    fireEvent.mouseDown(panel());
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();

    await openPanel();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(bell());
    expect(list).toHaveBeenCalledTimes(4);
  });

  it('shows a spinner while loading, then the failure with its message', async () => {
    await renderCenter();
    let fail!: (error: Error) => void;
    list.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    await openPanel();
    expect(within(panel()).getByRole('status', { name: '加载中' })).toBeTruthy();
    await act(async () => fail(new Error('服务繁忙')));
    expect(within(panel()).getByText('服务繁忙')).toBeTruthy();
    expect(within(panel()).getByText('⚠️')).toBeTruthy();
  });

  it('with no entries shows "暂无通知" and neither header button', async () => {
    await renderCenter();
    const shown = await openPanel();
    expect(within(shown).getByText('暂无通知')).toBeTruthy();
    expect(within(shown).getByRole('heading').textContent).toBe('通知');
    expect(within(shown).queryByRole('button', { name: '全部已读' })).toBeNull();
    expect(within(shown).queryByRole('button', { name: '清空' })).toBeNull();
  });

  it('lists the entries with the count in the header, unread ones marked, times in zh-CN', async () => {
    list.mockResolvedValue(page([note('a', false, '第一行\n第二行'), note('b', true)]));
    await renderCenter();
    const shown = await openPanel();
    expect(within(shown).getByRole('heading').textContent).toBe('通知(1)');
    const [unread, read] = within(shown).getAllByRole('listitem');
    expect(unread.className).toContain('notification-entry--unread');
    expect(read.className).not.toContain('notification-entry--unread');
    expect(within(unread).getByText(/第一行/)).toBeTruthy();
    expect(read.querySelector('.notification-entry__body')).toBeNull();
    expect(within(read).getByText('1月5日 09:07')).toBeTruthy();
    expect(within(shown).getByRole('button', { name: '清空' }).getAttribute('title')).toBe('清空全部');
  });
});

describe('entry actions', () => {
  beforeEach(() => {
    list.mockResolvedValue(page([note('a'), note('b', true)]));
  });

  it('a click on an unread entry marks it read; a read entry does nothing', async () => {
    const markAsRead = vi.spyOn(notificationApi, 'markAsRead').mockResolvedValue(undefined);
    await renderCenter();
    const [unread, read] = within(await openPanel()).getAllByRole('listitem');
    await userEvent.click(within(read).getByText('标题b'));
    expect(markAsRead).not.toHaveBeenCalled();
    await userEvent.click(within(unread).getByText('标题a'));
    expect(markAsRead).toHaveBeenCalledWith('a');
    expect(badge()).toBeNull();
    expect(within(panel()).getByRole('heading').textContent).toBe('通知');
  });

  it('deleting an unread entry lowers the badge without marking it read; deleting a read one does not', async () => {
    list.mockResolvedValue(page([note('a'), note('b'), note('c', true)]));
    const markAsRead = vi.spyOn(notificationApi, 'markAsRead');
    const remove = vi.spyOn(notificationApi, 'delete').mockResolvedValue(undefined);
    await renderCenter();
    await openPanel();
    const deleteOf = (title: string) => within(screen.getByText(title).closest('li')!).getByRole('button', { name: '删除' });
    await userEvent.click(deleteOf('标题a'));
    expect(badge()).toBe('1');
    await userEvent.click(deleteOf('标题c'));
    expect(badge()).toBe('1');
    expect(remove.mock.calls).toEqual([['a'], ['c']]);
    expect(markAsRead).not.toHaveBeenCalled();
    expect(within(panel()).getAllByRole('listitem')).toHaveLength(1);
  });

  it('"全部已读" and "清空" act on every entry', async () => {
    vi.spyOn(notificationApi, 'markAsRead').mockResolvedValue(undefined);
    vi.spyOn(notificationApi, 'delete').mockResolvedValue(undefined);
    await renderCenter();
    await openPanel();
    await userEvent.click(within(panel()).getByRole('button', { name: '全部已读' }));
    expect(badge()).toBeNull();
    expect(within(panel()).queryByRole('button', { name: '全部已读' })).toBeNull();
    expect(panel().querySelector('.notification-entry--unread')).toBeNull();
    await userEvent.click(within(panel()).getByRole('button', { name: '清空' }));
    expect(within(panel()).getByText('暂无通知')).toBeTruthy();
  });
});
