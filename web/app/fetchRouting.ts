import type { NativeFetch, NativeFetchInit } from '../lib/native';

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof Request) return input.url;
  return String(input);
}

// The native client takes plain headers, so a Headers object or a Request is unpacked.
async function nativeInit(input: RequestInfo | URL, init: RequestInit = {}): Promise<NativeFetchInit> {
  const request = input instanceof Request ? input : null;
  const method = init.method ?? request?.method;
  const headers = new Headers(init.headers ?? request?.headers);
  let body = init.body ?? undefined;
  if (body === undefined && request && request.method !== 'GET' && request.method !== 'HEAD') {
    body = await request.arrayBuffer();
  }
  return {
    ...(method ? { method } : {}),
    headers: [...headers.entries()],
    ...(body !== undefined && body !== null ? { body: body as NativeFetchInit["body"] } : {}),
    ...((init.signal ?? request?.signal) ? { signal: (init.signal ?? request?.signal) as AbortSignal } : {}),
  };
}

/**
 * Replaces the document's fetch: absolute http(s) addresses go through the native HTTP
 * client (outside the web view's cross-origin rules), everything else to the original.
 * The shell talks to pages over its own channel, not HTTP, so no address is exempt.
 */
export function installFetchRouting(nativeFetch: NativeFetch | undefined): void {
  if (typeof nativeFetch !== 'function') return;
  const original = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = urlOf(input);
    if (!/^https?:\/\//i.test(url)) return original(input, init);
    return nativeFetch(url, await nativeInit(input, init));
  };
}
