import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetchRouting } from './fetchRouting';

let original: typeof window.fetch;
const documentFetch = vi.fn(async () => new Response('document'));
const nativeFetch = vi.fn(async () => new Response('native'));

beforeEach(() => {
  original = window.fetch;
  window.fetch = documentFetch as unknown as typeof window.fetch;
  installFetchRouting(nativeFetch);
});

afterEach(() => {
  window.fetch = original;
  documentFetch.mockClear();
  nativeFetch.mockClear();
});

describe('fetch routing', () => {
  it.each([
    ['an https text', 'https://svc.example/api/v1/tasks', 'native'],
    ['an http URL object', new URL('http://127.0.0.1:8787/api/v1/x'), 'native'],
    ['a relative path', '/corvane_logo.png', 'document'],
    ['the app scheme', 'corvane://app/index.html', 'document'],
    ['a data URL', 'data:text/plain,hi', 'document'],
  ])('sends %s to the %s fetch', async (_name, input, expected) => {
    const response = await window.fetch(input);
    await expect(response.text()).resolves.toBe(expected);
  });

  it('hands the native client the method, plain headers and body', async () => {
    const signal = new AbortController().signal;
    await window.fetch('https://svc.example/a', {
      method: 'POST',
      headers: new Headers({ 'Content-Type': 'application/json', Authorization: 'Bearer t' }),
      body: '{"a":1}',
      signal,
    });
    expect(nativeFetch).toHaveBeenCalledWith('https://svc.example/a', {
      method: 'POST',
      headers: [
        ['authorization', 'Bearer t'],
        ['content-type', 'application/json'],
      ],
      body: '{"a":1}',
      signal,
    });
  });

  it('unpacks a request object', async () => {
    await window.fetch(new Request('https://svc.example/b', { method: 'PUT', body: 'x', headers: { 'X-A': '1' } }));
    const [url, init] = nativeFetch.mock.calls[0] as unknown as [string, { method: string; headers: string[][]; body: ArrayBuffer }];
    expect([url, init.method, init.headers]).toEqual(['https://svc.example/b', 'PUT', expect.arrayContaining([['x-a', '1']])]);
    expect(new TextDecoder().decode(init.body)).toBe('x');
  });

  it('leaves the document fetch alone without a native client', async () => {
    window.fetch = documentFetch as unknown as typeof window.fetch;
    installFetchRouting(undefined);
    expect(window.fetch).toBe(documentFetch);
  });
});
