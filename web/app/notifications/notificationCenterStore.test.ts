import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { notificationApi, type ServiceNotification } from '../../lib/api/notificationApi';
import { setStreamLive } from '../../lib/live/liveStatus';
import { CENTER_REFRESH_MS, followSignedInUser, useNotificationCenterStore } from './notificationCenterStore';

const ACCOUNT = { id: 'u1', role: 'USER' };
const GUEST = { id: 'g1', role: 'GUEST' };

const note = (id: string, isRead = false): ServiceNotification => ({
  id,
  title: `标题${id}`,
  body: '',
  isRead,
  createdAt: '2024-01-05T01:07:00Z',
});

const center = () => useNotificationCenterStore.getState();
const shown = () => ({ ids: center().notifications.map((n) => `${n.id}${n.isRead ? '' : '*'}`), count: center().unreadCount });

/** A centre showing a (unread) and b (read) with one unread counted. */
function showTwo() {
  useNotificationCenterStore.setState({ notifications: [note('a'), note('b', true)], unreadCount: 1 });
}

beforeEach(() => {
  useAuthStore.setState({ user: ACCOUNT });
});

afterEach(() => {
  setStreamLive(false);
  center().clear();
  useAuthStore.setState({ user: null });
  vi.useRealTimers();
});

describe('loading', () => {
  it('takes the page and its unread count, and shows the failure message or "加载失败"', async () => {
    const list = vi
      .spyOn(notificationApi, 'list')
      .mockResolvedValueOnce({ notifications: [note('a')], unreadCount: 150 })
      .mockRejectedValueOnce(new Error('服务繁忙'))
      .mockRejectedValueOnce('not an error');
    await center().load();
    expect(shown()).toEqual({ ids: ['a*'], count: 150 });
    await center().load();
    expect(center().error).toBe('服务繁忙');
    await center().load();
    expect(center().error).toBe('加载失败');
    expect(center().isLoading).toBe(false);
    expect(list).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['nobody', null],
    ['a guest', GUEST],
  ])('makes no request for %s', async (_, user) => {
    useAuthStore.setState({ user });
    const list = vi.spyOn(notificationApi, 'list');
    await center().load();
    expect(list).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after the centre was cleared', async () => {
    let answer!: (page: { notifications: ServiceNotification[]; unreadCount: number }) => void;
    vi.spyOn(notificationApi, 'list').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const loading = center().load();
    center().clear();
    answer({ notifications: [note('a')], unreadCount: 1 });
    await loading;
    expect(shown()).toEqual({ ids: [], count: 0 });
  });
});

describe('mark as read and delete', () => {
  it.each([
    ['marking a read', ['a', 'b'], 0, () => center().markAsRead('a'), 'a'],
    ['marking all read', ['a', 'b'], 0, () => center().markAsRead(), undefined],
    ['deleting the unread entry', ['b'], 0, () => center().deleteNotification('a'), 'a'],
    ['deleting the read entry', ['a*'], 1, () => center().deleteNotification('b'), 'b'],
    ['deleting all', [], 0, () => center().deleteNotification(), undefined],
  ])('%s leaves %j with the count %i', async (_, ids, count, act, id) => {
    const markAsRead = vi.spyOn(notificationApi, 'markAsRead').mockResolvedValue(undefined);
    const remove = vi.spyOn(notificationApi, 'delete').mockResolvedValue(undefined);
    showTwo();
    await act();
    expect(shown()).toEqual({ ids, count });
    expect([...markAsRead.mock.calls, ...remove.mock.calls]).toEqual([[id]]);
  });

  it('never lowers the count below 0, nor twice for one entry', async () => {
    vi.spyOn(notificationApi, 'markAsRead').mockResolvedValue(undefined);
    useNotificationCenterStore.setState({ notifications: [note('a'), note('b')], unreadCount: 1 });
    await Promise.all([center().markAsRead('a'), center().markAsRead('a')]);
    expect(center().unreadCount).toBe(0);
    await center().markAsRead('b');
    expect(shown()).toEqual({ ids: ['a', 'b'], count: 0 });
  });

  it.each([
    ['mark as read', 'markAsRead', () => center().markAsRead('a'), '[NotificationCenter] mark as read failed:'],
    ['mark all read', 'markAsRead', () => center().markAsRead(), '[NotificationCenter] mark as read failed:'],
    ['delete', 'delete', () => center().deleteNotification('a'), '[NotificationCenter] delete notification failed:'],
    ['delete all', 'delete', () => center().deleteNotification(), '[NotificationCenter] delete notification failed:'],
  ] as const)('a failed %s changes nothing and is logged', async (_, call, act, log) => {
    const failure = new Error('boom');
    vi.spyOn(notificationApi, call).mockRejectedValue(failure);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    showTwo();
    await act();
    expect(shown()).toEqual({ ids: ['a*', 'b'], count: 1 });
    expect(error).toHaveBeenCalledWith(log, failure);
  });
});

describe('following the signed-in user', () => {
  it('loads at once on sign-in, every 30 s, again for another user, and empties on sign-out', async () => {
    vi.useFakeTimers();
    useAuthStore.setState({ user: null });
    const list = vi.spyOn(notificationApi, 'list').mockResolvedValue({ notifications: [note('a')], unreadCount: 1 });
    const stop = followSignedInUser();
    expect(list).not.toHaveBeenCalled();

    useAuthStore.setState({ user: ACCOUNT });
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual({ ids: ['a*'], count: 1 });

    await vi.advanceTimersByTimeAsync(CENTER_REFRESH_MS - 1);
    expect(list).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(list).toHaveBeenCalledTimes(2);

    // A new user object of the same account is no reason to load.
    useAuthStore.setState({ user: { ...ACCOUNT, nickname: '新名字' } });
    useAuthStore.setState({ user: { id: 'u2', role: 'ADMIN' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(3);

    useAuthStore.setState({ user: GUEST });
    expect(shown()).toEqual({ ids: [], count: 0 });
    await vi.advanceTimersByTimeAsync(CENTER_REFRESH_MS * 3);
    expect(list).toHaveBeenCalledTimes(3);
    stop();
  });

  it('stops loading once stopped', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(notificationApi, 'list').mockResolvedValue({ notifications: [], unreadCount: 0 });
    const stop = followSignedInUser();
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await vi.advanceTimersByTimeAsync(CENTER_REFRESH_MS * 2);
    expect(list).toHaveBeenCalledTimes(1);
  });

  it('leaves the 30 s reading to the live stream while it is up', async () => {
    vi.useFakeTimers();
    const list = vi.spyOn(notificationApi, 'list').mockResolvedValue({ notifications: [], unreadCount: 0 });
    const stop = followSignedInUser();
    await vi.advanceTimersByTimeAsync(0);
    setStreamLive(true);
    await vi.advanceTimersByTimeAsync(CENTER_REFRESH_MS * 3);
    expect(list).toHaveBeenCalledTimes(1);
    setStreamLive(false);
    await vi.advanceTimersByTimeAsync(CENTER_REFRESH_MS);
    expect(list).toHaveBeenCalledTimes(2);
    stop();
  });
});

describe('a notification the live stream announces', () => {
  it('goes on top of the list once, counted when unread', () => {
    showTwo();
    center().receive(note('c'));
    center().receive(note('c'));
    center().receive(note('d', true));
    expect(shown()).toEqual({ ids: ['d', 'c*', 'a*', 'b'], count: 2 });
  });

  it('keeps the list to one page', () => {
    useNotificationCenterStore.setState({ notifications: Array.from({ length: 20 }, (_, i) => note(`old${i}`, true)), unreadCount: 0 });
    center().receive(note('new'));
    expect(center().notifications).toHaveLength(20);
    expect(shown().ids[0]).toBe('new*');
  });

  it.each([
    ['nobody', null],
    ['a guest', GUEST],
  ])('is not shown for %s', (_, user) => {
    useAuthStore.setState({ user });
    center().receive(note('c'));
    expect(shown()).toEqual({ ids: [], count: 0 });
  });
});
