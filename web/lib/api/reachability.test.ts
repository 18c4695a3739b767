import { describe, expect, it } from 'vitest';
import { ApiClient } from './ApiClient';
import { probeDelay } from './reachability';
import { createStorage } from '../storage';

describe('probeDelay', () => {
  it.each([
    [0, 0.5, 1000],
    [1, 0.5, 2000],
    [5, 0.5, 32000],
    [6, 0.5, 60000],
    [20, 0.5, 60000],
    [0, 0, 1000], // never below a second
    [3, 0, 6400],
    [3, 1, 9600],
    [7, 1, 60000], // never above a minute
  ])('attempt %i with random %f waits %i ms', (attempt, random, expected) => {
    expect(probeDelay(attempt, () => random)).toBe(expected);
  });
});

describe('the client reports whether the service answered', () => {
  const client = (fetchImpl: typeof fetch, seen: boolean[]) =>
    new ApiClient({ baseURL: 'http://svc', storage: createStorage('t'), fetchImpl, locks: null, onReachability: (r) => seen.push(r) });

  it('any answer, even a refusal, counts as reachable; a failed send does not; an abort says nothing', async () => {
    const seen: boolean[] = [];
    const answers: Array<() => Promise<Response>> = [
      async () => new Response(JSON.stringify({ code: 400, message: '无效', data: null }), { status: 400 }),
      async () => Promise.reject(new TypeError('Failed to fetch')),
      async () => Promise.reject(new DOMException('aborted', 'AbortError')),
      async () => new Response(JSON.stringify({ code: 200, message: 'ok', data: 1 }), { status: 200 }),
    ];
    const api = client((() => answers.shift()!()) as typeof fetch, seen);
    for (let i = 0; i < 4; i++) await api.get('/x', { skipAuth: true }).catch(() => undefined);
    expect(seen).toEqual([true, false, true]);
  });
});
