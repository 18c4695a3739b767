import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_GUEST_ACCESS_TOKEN, LOCAL_GUEST_REFRESH_TOKEN, useAuthStore } from '../../lib/account/authStore';
import { api } from '../../lib/api/client';
import { useReachability } from '../../lib/api/reachability';
import { useLiveStatus } from '../../lib/live/liveStatus';
import { envelope } from '../../lib/testing/fetchDouble';
import { makeTask } from '../../lib/testing/taskFixture';
import { useTaskStore } from '../../tasks/taskStore';
import { startLiveEvents } from './liveEvents';

const ACCOUNT = { id: 'u1', role: 'USER' };
const OTHER = { id: 'u2', role: 'USER' };
const initialTasks = useTaskStore.getState();

interface Sent {
  path: string;
  headers: Headers;
  signal: AbortSignal | null | undefined;
}

/**
 * A service whose event streams the test writes to (`send` to the newest one); other paths answer
 * from `answers`. While `refusing`, nothing can reach it.
 */
function service(answers: Record<string, () => Response> = {}) {
  const sent: Sent[] = [];
  const bodies: ReadableStreamDefaultController<Uint8Array>[] = [];
  let refusing = false;
  const encoder = new TextEncoder();
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const path = String(input).replace(/^.*?\/api\/v1/, '');
    sent.push({ path, headers: new Headers(init.headers), signal: init.signal });
    if (refusing) throw new TypeError('Failed to fetch');
    if (path !== '/events') {
      const answer = answers[path];
      if (!answer) throw new Error(`unexpected request to ${path}`);
      return answer();
    }
    const body = new ReadableStream<Uint8Array>({ start: (c) => void bodies.push(c) });
    return new Response(body, { headers: { 'Content-Type': 'text/event-stream; charset=utf-8' } });
  });
  const streams = () => sent.filter((s) => s.path === '/events');
  return {
    sent,
    streams,
    send: (text: string) => bodies[bodies.length - 1].enqueue(encoder.encode(text)),
    /** The service ends the newest stream (it stopped, or a proxy cut it). */
    end: () => bodies[bodies.length - 1].close(),
    refuse: (on: boolean) => void (refusing = on),
  };
}

const READY = 'retry: 3000\n\nevent: ready\ndata: {"version":1}\n\n';
const settle = () => vi.advanceTimersByTimeAsync(0);
let stop = () => {};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useAuthStore.setState({ user: null });
});

afterEach(async () => {
  stop();
  useAuthStore.setState({ user: null });
  useTaskStore.setState(initialTasks, true);
  useReachability.setState({ serviceReachable: true });
  await api.clearTokens();
  vi.useRealTimers();
});

const begin = async (random = () => 0.5) => {
  stop = startLiveEvents({ random });
  await settle();
};

describe('the device\'s live stream', () => {
  it('is open only while someone is signed in, with their token, and starts over for another user', async () => {
    const svc = service();
    await begin();
    expect(svc.streams()).toEqual([]);

    await api.setTokens('a1', 'r1');
    useAuthStore.setState({ user: ACCOUNT });
    await settle();
    expect(svc.streams()).toHaveLength(1);
    expect(svc.streams()[0].headers.get('Authorization')).toBe('Bearer a1');
    svc.send(READY);
    await settle();
    expect(useLiveStatus.getState().live).toBe(true);

    // A new object for the same user (a profile change) keeps the stream.
    useAuthStore.setState({ user: { ...ACCOUNT, nickname: '新名字' } });
    await settle();
    expect(svc.streams()).toHaveLength(1);

    await api.setTokens('b1', 'r2');
    useAuthStore.setState({ user: OTHER });
    await settle();
    expect(svc.streams()).toHaveLength(2);
    expect(svc.streams()[0].signal?.aborted).toBe(true);
    expect(svc.streams()[1].headers.get('Authorization')).toBe('Bearer b1');
    expect(svc.streams()[1].headers.get('Last-Event-ID')).toBeNull();

    useAuthStore.setState({ user: null });
    await settle();
    expect(svc.streams()[1].signal?.aborted).toBe(true);
    expect(useLiveStatus.getState().live).toBe(false);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(svc.streams()).toHaveLength(2);
  });

  it('brings a task changed elsewhere onto this window\'s board', async () => {
    const changed = makeTask({ id: 't1', title: '手机上建的' });
    const svc = service({ '/tasks/t1': () => envelope(changed) });
    await api.setTokens('a1', 'r1');
    useAuthStore.setState({ user: ACCOUNT });
    await begin();
    svc.send(READY + 'id: 2\nevent: tasks\ndata: {"version":2,"taskIds":["t1"],"at":"2026-03-01T08:00:00Z"}\n\n');
    await vi.waitFor(() => expect(useTaskStore.getState().tasks).toEqual([changed]));
  });

  it('makes no request for a guest made without the service', async () => {
    const svc = service();
    await api.setTokens(LOCAL_GUEST_ACCESS_TOKEN, LOCAL_GUEST_REFRESH_TOKEN);
    useAuthStore.setState({ user: { id: 'device-1', role: 'GUEST' } });
    await begin();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(svc.streams()).toEqual([]);
  });

  it('resumes after the last event it heard, at once when the service answers again', async () => {
    const svc = service();
    await api.setTokens('a1', 'r1');
    useAuthStore.setState({ user: ACCOUNT });
    await begin();
    svc.send(READY + 'id: 17\nevent: something-newer\ndata: {"version":17}\n\n');
    await settle();

    svc.refuse(true);
    svc.end();
    await settle();
    // The first try after the service's 3 s cannot reach it; the next would come 6 s later.
    await vi.advanceTimersByTimeAsync(3000);
    expect(svc.streams()).toHaveLength(2);
    expect(useReachability.getState().serviceReachable).toBe(false);

    svc.refuse(false);
    useReachability.getState().report(true);
    await settle();
    expect(svc.streams()).toHaveLength(3);
    expect(svc.streams()[2].headers.get('Last-Event-ID')).toBe('17');
  });
});
