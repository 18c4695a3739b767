import { EventStreamParser } from '../api/eventStream';

// One live connection to the service's event stream, kept open: it remembers the last event id so
// that a reconnection picks up where the last one ended, and it comes back by itself, later and
// later while the service keeps failing, spread so that many devices do not return in step.

export const RECONNECT_MIN_MS = 1000;
export const RECONNECT_MAX_MS = 60000;
export const RECONNECT_JITTER = 0.3;
/** A connection that stayed up this long was healthy: the next drop starts the back-off over. */
export const STABLE_CONNECTION_MS = 30000;
/** The service sends a heartbeat after 15 s of silence: three missed mean the connection is dead. */
export const SILENCE_LIMIT_MS = 45000;

/**
 * The wait before reconnection `attempt` (0 first): from the service's `retry` (at least 1 s)
 * doubling to 60 s, each spread by ±30 %.
 */
export function reconnectDelay(attempt: number, random: () => number = Math.random, firstMs = RECONNECT_MIN_MS): number {
  const first = Math.min(RECONNECT_MAX_MS, Math.max(RECONNECT_MIN_MS, firstMs));
  const base = Math.min(RECONNECT_MAX_MS, first * 2 ** Math.max(0, attempt));
  return Math.round(base * (1 - RECONNECT_JITTER + 2 * RECONNECT_JITTER * random()));
}

/** A change the service announces: its kind ("tasks", "notification", …) and its data. */
export interface LiveChange {
  kind: string;
  data: unknown;
}

export interface LiveStreamHandlers {
  /** A change; `replayed` when it was missed while away and came before the connection's `ready`. */
  change(change: LiveChange, replayed: boolean): void;
  /**
   * The connection has caught up. `resumed` when it picked up after a kept event id (so the
   * replay held everything missed); `reconnected` when an earlier connection came before it.
   */
  ready(state: { resumed: boolean; reconnected: boolean }): void;
  /** What was missed is no longer kept by the service: everything must be read again. */
  reset(): void;
  /** The stream is in step with the service (from its `ready` or `reset` to its end), or not. */
  live(isLive: boolean): void;
}

/** Opens the stream, resuming after `lastEventId` when there is one; rejects when it cannot. */
export type OpenStream = (lastEventId: string | null, signal: AbortSignal) => Promise<ReadableStream<Uint8Array>>;

export interface LiveStream {
  stop(): void;
  /** Reconnects at once when waiting to: the network or the service has just come back. */
  reconnectNow(): void;
}

function parseData(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    console.error('[liveEvents] ignored an event whose data is not JSON:', error);
    return undefined;
  }
}

function safely(call: () => void): void {
  try {
    call();
  } catch (error) {
    console.error('[liveEvents] handling an event failed:', error);
  }
}

export function startLiveStream(open: OpenStream, handlers: LiveStreamHandlers, { random = Math.random } = {}): LiveStream {
  let stopped = false;
  let attempt = 0;
  let firstDelayMs = RECONNECT_MIN_MS;
  let lastEventId: string | null = null;
  let connections = 0;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let current: AbortController | null = null;

  const connect = async () => {
    retryTimer = undefined;
    const controller = new AbortController();
    current = controller;
    const sentId = lastEventId;
    const reconnected = connections > 0;
    connections += 1;
    let syncedAt: number | null = null;
    let silence: ReturnType<typeof setTimeout> | undefined;
    const heard = () => {
      clearTimeout(silence);
      silence = setTimeout(() => controller.abort(), SILENCE_LIMIT_MS);
    };

    const take = (parser: EventStreamParser, text: string) => {
      for (const item of parser.push(text)) {
        if (controller.signal.aborted) return;
        if (item.kind === 'retry') firstDelayMs = item.ms;
        if (item.kind !== 'event') continue;
        if (item.event === 'ready' || item.event === 'reset') {
          const first = syncedAt === null;
          if (first) {
            syncedAt = Date.now();
            safely(() => handlers.live(true));
          }
          if (item.event === 'reset') {
            // The kept id is too old: resuming from it again would only be refused again.
            lastEventId = null;
            parser.lastEventId = '';
            safely(() => handlers.reset());
          } else if (first) {
            safely(() => handlers.ready({ resumed: sentId !== null, reconnected }));
          }
          continue;
        }
        lastEventId = item.lastEventId || null;
        const data = parseData(item.data);
        if (data !== undefined) safely(() => handlers.change({ kind: item.event, data }, syncedAt === null));
      }
    };

    try {
      const body = await open(sentId, controller.signal);
      const reader = body.getReader();
      const cancel = () => void reader.cancel().catch(() => undefined);
      if (controller.signal.aborted) cancel();
      else controller.signal.addEventListener('abort', cancel);
      const decoder = new TextDecoder();
      const parser = new EventStreamParser(sentId ?? '');
      heard();
      for (;;) {
        const { done, value } = await reader.read();
        if (done || controller.signal.aborted) break;
        heard();
        take(parser, decoder.decode(value, { stream: true }));
      }
    } catch (error) {
      if (!stopped) console.warn('[liveEvents] the live stream failed:', error);
    } finally {
      clearTimeout(silence);
      if (syncedAt !== null) safely(() => handlers.live(false));
    }
    if (stopped || current !== controller) return;
    current = null;
    if (syncedAt !== null && Date.now() - syncedAt >= STABLE_CONNECTION_MS) attempt = 0;
    retryTimer = setTimeout(() => void connect(), reconnectDelay(attempt, random, firstDelayMs));
    attempt += 1;
  };

  void connect();
  return {
    stop: () => {
      stopped = true;
      clearTimeout(retryTimer);
      current?.abort();
    },
    reconnectNow: () => {
      if (stopped || current || retryTimer === undefined) return;
      clearTimeout(retryTimer);
      void connect();
    },
  };
}
