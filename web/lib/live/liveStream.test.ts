import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  reconnectDelay,
  SILENCE_LIMIT_MS,
  STABLE_CONNECTION_MS,
  startLiveStream,
  type LiveStream,
  type LiveStreamHandlers,
  type OpenStream,
} from './liveStream';

interface Connection {
  lastEventId: string | null;
  signal: AbortSignal;
  send(text: string): void;
  end(): void;
}

/** A service whose streams the test writes to; `refuse` makes the next openings fail. */
function fakeService() {
  const connections: Connection[] = [];
  // When each opening was tried, refused ones included.
  const tries: number[] = [];
  let refusal: Error | null = null;
  const encoder = new TextEncoder();
  const open: OpenStream = async (lastEventId, signal) => {
    tries.push(Date.now());
    if (refusal) throw refusal;
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
    const closed = () => {
      try {
        controller.close();
      } catch {
        // Already closed or cancelled.
      }
    };
    connections.push({ lastEventId, signal, send: (text) => controller.enqueue(encoder.encode(text)), end: closed });
    return body;
  };
  return {
    open,
    connections,
    /** The times of the tries, from the first. */
    tries: () => tries.map((t) => t - tries[0]),
    last: () => connections[connections.length - 1],
    refuse: (error: Error | null) => void (refusal = error),
  };
}

const READY = 'retry: 3000\n\nevent: ready\ndata: {"version":1}\n\n';
const change = (id: number, kind = 'tasks') => `id: ${id}\nevent: ${kind}\ndata: {"version":${id}}\n\n`;

let service: ReturnType<typeof fakeService>;
let log: string[];
let stream: LiveStream;

const handlers: LiveStreamHandlers = {
  change: ({ kind, data }, replayed) => log.push(`${replayed ? 'replayed ' : ''}${kind} ${JSON.stringify(data)}`),
  ready: ({ resumed, reconnected }) => log.push(`ready resumed=${resumed} reconnected=${reconnected}`),
  reset: () => log.push('reset'),
  live: (live) => log.push(`live ${live}`),
};

const settle = () => vi.advanceTimersByTimeAsync(0);
const start = async (random = () => 0.5) => {
  stream = startLiveStream(service.open, handlers, { random });
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  service = fakeService();
  log = [];
});

afterEach(() => {
  stream?.stop();
  vi.useRealTimers();
});

describe('reconnectDelay', () => {
  it.each<[string, number, number, [number, number, number]]>([
    ['first', 0, 1000, [700, 1000, 1300]],
    ['second', 1, 1000, [1400, 2000, 2600]],
    ['fifth', 4, 1000, [11200, 16000, 20800]],
    ['seventh, at the ceiling', 6, 1000, [42000, 60000, 78000]],
    ['twentieth, still at the ceiling', 19, 1000, [42000, 60000, 78000]],
    ['first after the service asked for 3 s', 0, 3000, [2100, 3000, 3900]],
    ['second after the service asked for 3 s', 1, 3000, [4200, 6000, 7800]],
    ['first after a retry below 1 s', 0, 10, [700, 1000, 1300]],
  ])('%s attempt: within ±30 %% of its base', (_name, attempt, first, [low, middle, high]) => {
    expect(reconnectDelay(attempt, () => 0, first)).toBe(low);
    expect(reconnectDelay(attempt, () => 0.5, first)).toBe(middle);
    expect(reconnectDelay(attempt, () => 0.9999999, first)).toBe(high);
  });
});

describe('the live stream', () => {
  it('tells changes, resumes after the last id it heard, and marks what the replay brought', async () => {
    await start();
    expect(service.connections).toHaveLength(1);
    expect(service.last().lastEventId).toBeNull();
    service.last().send(READY);
    service.last().send(change(2));
    await settle();
    expect(log).toEqual(['live true', 'ready resumed=false reconnected=false', 'tasks {"version":2}']);

    log = [];
    service.last().end();
    await settle();
    expect(log).toEqual(['live false']);
    // The service's retry (3 s) is the first wait.
    await vi.advanceTimersByTimeAsync(2999);
    expect(service.connections).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.connections).toHaveLength(2);
    expect(service.last().lastEventId).toBe('2');

    service.last().send(change(3, 'notification') + READY);
    service.last().send(change(4));
    await settle();
    expect(log).toEqual([
      'live false',
      'replayed notification {"version":3}',
      'live true',
      'ready resumed=true reconnected=true',
      'tasks {"version":4}',
    ]);
  });

  it('after a reset starts over without an id, and a ready that follows changes nothing', async () => {
    await start();
    service.last().send(change(9) + READY);
    service.last().end();
    await vi.advanceTimersByTimeAsync(3000);
    log = [];
    service.last().send('event: reset\ndata: {"version":900}\n\n' + READY);
    await settle();
    expect(log).toEqual(['live true', 'reset']);
    service.last().end();
    await vi.advanceTimersByTimeAsync(6000);
    expect(service.connections.map((c) => c.lastEventId)).toEqual([null, '9', null]);
  });

  it('backs off while it cannot connect, and starts over after a connection that lasted', async () => {
    service.refuse(new TypeError('Failed to fetch'));
    await start();
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 8000);
    expect(service.tries()).toEqual([0, 1000, 3000, 7000, 15000]);

    service.refuse(null);
    await vi.advanceTimersByTimeAsync(16000);
    expect(service.connections).toHaveLength(1);
    service.last().send(READY);
    await vi.advanceTimersByTimeAsync(STABLE_CONNECTION_MS);
    service.last().end();
    await settle();
    // The service's 3 s again, not the 32 s the failures had reached.
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.connections).toHaveLength(2);

    // One that drops soon after keeps doubling.
    service.last().send(READY);
    await vi.advanceTimersByTimeAsync(STABLE_CONNECTION_MS - 1);
    service.last().end();
    await vi.advanceTimersByTimeAsync(5999);
    expect(service.connections).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.connections).toHaveLength(3);
  });

  it('gives up on a connection silent for three heartbeats, and keeps one that pings', async () => {
    await start();
    service.last().send(READY);
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(15000);
      service.last().send(': ping\n\n');
    }
    await settle();
    expect(service.last().signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(SILENCE_LIMIT_MS - 1);
    expect(service.last().signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.last().signal.aborted).toBe(true);
    expect(log.at(-1)).toBe('live false');
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.connections).toHaveLength(2);
  });

  it('reconnects at once when told the service is back, and never opens a second connection', async () => {
    service.refuse(new TypeError('Failed to fetch'));
    await start();
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000);
    service.refuse(null);
    stream.reconnectNow();
    await settle();
    expect(service.connections).toHaveLength(1);
    stream.reconnectNow();
    await settle();
    expect(service.connections).toHaveLength(1);
  });

  it('stops: the connection is aborted and nothing reconnects', async () => {
    await start();
    service.last().send(READY);
    await settle();
    stream.stop();
    await settle();
    expect(service.last().signal.aborted).toBe(true);
    expect(log.at(-1)).toBe('live false');
    await vi.advanceTimersByTimeAsync(120000);
    expect(service.connections).toHaveLength(1);
  });

  it('skips an event whose data is not JSON and goes on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await start();
    service.last().send(READY + 'id: 5\nevent: tasks\ndata: {oops\n\n' + change(6));
    await settle();
    expect(log.slice(2)).toEqual(['tasks {"version":6}']);
    expect(error).toHaveBeenCalledTimes(1);
  });
});
