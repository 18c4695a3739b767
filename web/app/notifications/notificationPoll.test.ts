import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServiceNotification } from '../../lib/api/notificationApi';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';

const ACCOUNT = { id: 'u1', role: 'USER' };
const unread = (id: string, body: string | null = `内容${id}`) =>
  ({ id, title: `标题${id}`, body, isRead: false, createdAt: '2024-01-05T01:07:00Z' }) as ServiceNotification;

/** A fresh document: its own announced set, stores and API module. */
async function setUp() {
  vi.resetModules();
  vi.useFakeTimers();
  const fake = installFakeNative();
  const { notificationApi } = await import('../../lib/api/notificationApi');
  const { useAuthStore } = await import('../../lib/account/authStore');
  const { FALLBACK_DELAY_MS, POLL_INTERVAL_MS, startNotificationPoll } = await import('./notificationPoll');
  const { useLiveStatus } = await import('../../lib/live/liveStatus');
  useAuthStore.setState({ user: ACCOUNT });
  const preference = vi.spyOn(notificationApi, 'getPreference').mockResolvedValue({ pushEnabled: true });
  const list = vi.spyOn(notificationApi, 'list').mockResolvedValue({ notifications: [], unreadCount: 0 });
  const raised = () =>
    fake.calls.filter((c) => c.name === 'send_notification').map((c) => `${c.args?.title}|${c.args?.body}`);
  return {
    fake,
    auth: useAuthStore,
    liveStatus: useLiveStatus,
    preference,
    list,
    raised,
    start: startNotificationPoll,
    interval: POLL_INTERVAL_MS,
    delay: FALLBACK_DELAY_MS,
  };
}

let env: Awaited<ReturnType<typeof setUp>>;
let stop = () => {};

beforeEach(async () => {
  env = await setUp();
});

afterEach(() => {
  stop();
  removeFakeNative();
  vi.useRealTimers();
});

/** Starts the poll with the stream down, and lets its first run come. */
const begin = async () => {
  stop = env.start();
  await vi.advanceTimersByTimeAsync(env.delay);
};

describe('desktop notification poll', () => {
  it('raises three of five new unread notifications, the other two a minute later, and none twice', async () => {
    env.list.mockResolvedValue({
      notifications: [unread('1'), { ...unread('r'), isRead: true }, unread('2'), unread('3', null), unread('4'), unread('5')],
      unreadCount: 5,
    });
    await begin();
    expect(env.raised()).toEqual(['标题1|内容1', '标题2|内容2', '标题3|']);
    await vi.advanceTimersByTimeAsync(env.interval - 1);
    expect(env.raised()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(env.raised().slice(3)).toEqual(['标题4|内容4', '标题5|内容5']);
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    expect(env.raised()).toHaveLength(5);
    expect(env.list).toHaveBeenCalledTimes(4);
  });

  it('with pushEnabled false raises nothing and does not list', async () => {
    env.preference.mockResolvedValue({ pushEnabled: false });
    env.list.mockResolvedValue({ notifications: [unread('1')], unreadCount: 1 });
    await begin();
    expect(env.raised()).toEqual([]);
    expect(env.list).not.toHaveBeenCalled();
  });

  it.each([
    ['nobody is signed in', null],
    ['the user is a guest', { id: 'g1', role: 'GUEST' }],
  ])('does not run while %s', async (_, user) => {
    env.auth.setState({ user });
    await begin();
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    expect(env.preference).not.toHaveBeenCalled();
  });

  it('a failure ends the run silently and the next interval runs again', async () => {
    const error = vi.spyOn(console, 'error');
    env.preference.mockRejectedValueOnce(new Error('Network error: down'));
    env.list.mockResolvedValue({ notifications: [unread('1')], unreadCount: 1 });
    await begin();
    expect(env.raised()).toEqual([]);
    await vi.advanceTimersByTimeAsync(env.interval);
    expect(env.raised()).toEqual(['标题1|内容1']);
    expect(error).not.toHaveBeenCalled();
  });

  it('a slow run and the next tick do not raise the same notification twice', async () => {
    let answer!: () => void;
    env.list.mockResolvedValue({ notifications: [unread('1')], unreadCount: 1 });
    env.fake.native.invoke = vi.fn(() => new Promise<unknown>((resolve) => (answer = () => resolve(null))));
    await begin();
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    answer();
    await vi.advanceTimersByTimeAsync(env.interval);
    expect(env.fake.native.invoke).toHaveBeenCalledTimes(1);
  });

  it('starts over when the user changes, and stops on sign-out and when stopped', async () => {
    await begin();
    expect(env.preference).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(env.interval / 2);
    env.auth.setState({ user: { ...ACCOUNT, nickname: '改名' } });
    await vi.advanceTimersByTimeAsync(env.delay);
    expect(env.preference).toHaveBeenCalledTimes(2);
    // The interval starts over from the restart.
    await vi.advanceTimersByTimeAsync(env.interval / 2);
    expect(env.preference).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(env.interval / 2);
    expect(env.preference).toHaveBeenCalledTimes(3);

    env.auth.setState({ user: null });
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    expect(env.preference).toHaveBeenCalledTimes(3);
    env.auth.setState({ user: ACCOUNT });
    await vi.advanceTimersByTimeAsync(env.delay);
    expect(env.preference).toHaveBeenCalledTimes(4);
    stop();
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    expect(env.preference).toHaveBeenCalledTimes(4);
  });

  it("drops a run's answer once another user has signed in", async () => {
    let answer!: (page: { notifications: ServiceNotification[]; unreadCount: number }) => void;
    env.list.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    env.list.mockResolvedValue({ notifications: [unread('new')], unreadCount: 1 });
    await begin();
    env.auth.setState({ user: { id: 'u2', role: 'USER' } });
    await vi.advanceTimersByTimeAsync(env.delay);
    answer({ notifications: [unread('old')], unreadCount: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(env.raised()).toEqual(['标题new|内容new']);
  });

  it('stands in only while the live stream is down, starting a moment after it went', async () => {
    env.list.mockResolvedValue({ notifications: [], unreadCount: 0 });
    env.liveStatus.setState({ live: true });
    stop = env.start();
    await vi.advanceTimersByTimeAsync(env.interval * 3);
    expect(env.preference).not.toHaveBeenCalled();

    // Dropped: the stream usually comes back first, and then the poll never runs.
    env.liveStatus.setState({ live: false });
    await vi.advanceTimersByTimeAsync(env.delay - 1);
    env.liveStatus.setState({ live: true });
    await vi.advanceTimersByTimeAsync(env.interval * 2);
    expect(env.preference).not.toHaveBeenCalled();

    env.liveStatus.setState({ live: false });
    await vi.advanceTimersByTimeAsync(env.delay);
    expect(env.preference).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(env.interval);
    expect(env.preference).toHaveBeenCalledTimes(2);
    env.liveStatus.setState({ live: true });
    await vi.advanceTimersByTimeAsync(env.interval * 3);
    expect(env.preference).toHaveBeenCalledTimes(2);
  });
});
