import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import { envelope, fetchDouble, type SentRequest } from '../lib/testing/fetchDouble';
import { formatClock, POMODORO_STORE_KEY, usePomodoroStore } from './pomodoroStore';

const initial = usePomodoroStore.getState();
const initialAuth = useAuthStore.getState();
const store = () => usePomodoroStore.getState();
const T0 = new Date(2026, 2, 2, 9, 0, 0).getTime();
const minutes = (n: number) => n * 60_000;

let requests: SentRequest[];
let nextId: number;

function stubService(fail = false) {
  nextId = 0;
  const double = fetchDouble(({ url }) => {
    if (fail) return new Error('Network error: connection refused');
    if (url.endsWith('/pomodoros')) return envelope({ id: `p${++nextId}` });
    return envelope(null);
  });
  requests = double.requests;
  vi.stubGlobal('fetch', double.fetch);
}

const paths = () => requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  vi.useFakeTimers({ now: T0, toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  usePomodoroStore.setState(initial, true);
  stubService();
});
afterEach(() => {
  vi.useRealTimers();
  useAuthStore.setState(initialAuth, true);
});

describe('pomodoro store', () => {
  it('starts idle in focus mode at 25 minutes', () => {
    expect(store()).toMatchObject({ isRunning: false, endAt: null, mode: 'focus', totalTime: 1500, completedSessions: 0 });
    expect(store().getTimeLeft()).toBe(1500);
  });

  it('counts down by the end time, and pause and resume continue from the time left', () => {
    store().start();
    expect(store().endAt).toBe(T0 + 1500_000);
    vi.setSystemTime(T0 + minutes(5));
    expect(store().getTimeLeft()).toBe(1200);
    store().pause();
    expect(store()).toMatchObject({ isRunning: false, endAt: null, totalTime: 1200 });
    // Time passing while paused changes nothing.
    vi.setSystemTime(T0 + minutes(60));
    expect(store().getTimeLeft()).toBe(1200);
    store().start();
    expect(store().endAt).toBe(T0 + minutes(60) + 1200_000);
    vi.setSystemTime(T0 + minutes(60) + 500);
    // A part of a second left counts as a whole one.
    expect(store().getTimeLeft()).toBe(1200);
  });

  it('after a machine sleep past the end the time left is 0, never negative', () => {
    store().start();
    vi.setSystemTime(T0 + minutes(90));
    expect(store().getTimeLeft()).toBe(0);
    expect(formatClock(store().getTimeLeft())).toBe('00:00');
    store().completeSession();
    expect(store()).toMatchObject({ mode: 'shortBreak', totalTime: 300, isRunning: false, completedSessions: 1 });
  });

  it('a long break follows every 4th completed focus session, short breaks the others', () => {
    const breaks: string[] = [];
    for (let n = 1; n <= 8; n++) {
      store().start();
      store().completeSession();
      breaks.push(`${store().mode}:${store().totalTime}`);
      store().completeSession();
      expect(store().mode).toBe('focus');
    }
    expect(breaks).toEqual([
      'shortBreak:300', 'shortBreak:300', 'shortBreak:300', 'longBreak:900',
      'shortBreak:300', 'shortBreak:300', 'shortBreak:300', 'longBreak:900',
    ]);
    expect(store().completedSessions).toBe(8);
  });

  it('reset in a break gives the break its full length, and keeps the mode', () => {
    store().completeSession();
    expect(store().mode).toBe('shortBreak');
    store().start();
    vi.setSystemTime(T0 + minutes(2));
    store().reset();
    expect(store()).toMatchObject({ mode: 'shortBreak', totalTime: 300, isRunning: false, endAt: null });
  });

  it('skipping a break goes back to an idle focus session', () => {
    store().completeSession();
    store().skipBreak();
    expect(store()).toMatchObject({ mode: 'focus', totalTime: 1500, isRunning: false, currentPomodoroId: null });
  });

  it('a settings change while running stops the timer; the mode stays at its new full length', () => {
    store().completeSession();
    store().start();
    vi.setSystemTime(T0 + minutes(1));
    store().updateSettings({ shortBreakDuration: 600, focusDuration: 3000 });
    expect(store()).toMatchObject({ mode: 'shortBreak', isRunning: false, endAt: null, totalTime: 600, focusDuration: 3000 });
  });

  it('a guest gets the timer without service records', async () => {
    useAuthStore.setState({ user: { id: 'g', role: 'GUEST' } });
    store().start();
    await flush();
    store().completeSession();
    await flush();
    expect(requests).toEqual([]);
  });

  it('a signed-in account records a session; resuming posts a second record and only the newest completes', async () => {
    useAuthStore.setState({ user: { id: 'u1', role: 'USER' } });
    store().start();
    await flush();
    expect(store().currentPomodoroId).toBe('p1');
    expect(JSON.parse(String(requests[0].body))).toEqual({ duration: 1500 });
    vi.setSystemTime(T0 + minutes(5));
    store().pause();
    store().start();
    await flush();
    expect(store().currentPomodoroId).toBe('p2');
    store().completeSession();
    await flush();
    expect(paths()).toEqual(['POST /pomodoros', 'POST /pomodoros', 'POST /pomodoros/p2/complete']);
    expect(store().currentPomodoroId).toBeNull();
  });

  it('a failed record is logged and the timer runs on, with nothing to complete', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    stubService(true);
    useAuthStore.setState({ user: { id: 'u1', role: 'USER' } });
    store().start();
    await flush();
    expect(store().isRunning).toBe(true);
    expect(error).toHaveBeenCalledWith('[pomodoroStore] create pomodoro failed:', expect.anything());
    store().completeSession();
    await flush();
    expect(paths()).toEqual(['POST /pomodoros']);
  });

  it('breaks are never recorded', async () => {
    useAuthStore.setState({ user: { id: 'u1', role: 'USER' } });
    usePomodoroStore.setState({ mode: 'shortBreak', totalTime: 300 });
    store().start();
    await flush();
    expect(requests).toEqual([]);
  });

  it('persists only the durations and the completed count', () => {
    store().updateSettings({ focusDuration: 3000 });
    store().start();
    store().completeSession();
    const saved = JSON.parse(localStorage.getItem(POMODORO_STORE_KEY)!);
    expect(saved).toEqual({
      state: { focusDuration: 3000, shortBreakDuration: 300, longBreakDuration: 900, sessionsBeforeLongBreak: 4, completedSessions: 1 },
      version: 0,
    });
  });

  it('restores an idle timer at the stored focus length', async () => {
    localStorage.setItem(
      POMODORO_STORE_KEY,
      JSON.stringify({ state: { focusDuration: 600, shortBreakDuration: 120, longBreakDuration: 900, sessionsBeforeLongBreak: 4, completedSessions: 7 }, version: 0 }),
    );
    await usePomodoroStore.persist.rehydrate();
    expect(store()).toMatchObject({ focusDuration: 600, totalTime: 600, completedSessions: 7, mode: 'focus', isRunning: false });
  });

  it('writes minutes with all their digits', () => {
    expect(formatClock(1500)).toBe('25:00');
    expect(formatClock(7200)).toBe('120:00');
    expect(formatClock(65)).toBe('01:05');
  });
});
