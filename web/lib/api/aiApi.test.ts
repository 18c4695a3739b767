import { beforeEach, describe, expect, it } from 'vitest';
import { envelope, stubFetch } from '../testing/fetchDouble';
import { aiApi } from './aiApi';

const sse = (text: string, status = 200) => new Response(text, { status, headers: { 'Content-Type': 'text/event-stream' } });

const serve = stubFetch;

async function collect(input: string) {
  const out: unknown[] = [];
  for await (const chunk of aiApi.parseTaskStream(input)) out.push(chunk);
  return out;
}

beforeEach(() => {
  localStorage.setItem('web:corvane_access_token', '"a1"');
  localStorage.setItem('web:corvane_refresh_token', '"r1"');
});

describe('parseTaskStream', () => {
  it('posts the input for an event stream and yields its chunks', async () => {
    const requests = serve({ '/ai/parse/stream': [() => sse('data: {"content":"明天"}\ndata: [DONE]\n')] });
    await expect(collect('明天开会')).resolves.toEqual([{ content: '明天' }]);
    expect(requests[0]).toMatchObject({
      method: 'POST',
      headers: { 'content-type': 'application/json', accept: 'text/event-stream', authorization: 'Bearer a1' },
      body: '{"userInput":"明天开会"}',
    });
  });

  it('renews on 401 and sends once more with the new token', async () => {
    const requests = serve({
      '/ai/parse/stream': [() => sse('', 401), () => sse('data: {"content":"a"}\n')],
      '/auth/refresh': [() => envelope({ accessToken: 'a2', refreshToken: 'r2' })],
    });
    await expect(collect('x')).resolves.toEqual([{ content: 'a' }]);
    expect(requests.map((r) => r.headers.authorization)).toEqual(['Bearer a1', undefined, 'Bearer a2']);
  });

  it.each([
    ['the service message', () => envelope(null, { code: 429, message: '请求过于频繁', status: 429 }), '请求过于频繁'],
    ['"Stream error: " and the status without one', () => new Response('oops', { status: 502 }), 'Stream error: 502'],
  ])('fails a non-2xx answer with %s', async (_name, answer, message) => {
    serve({ '/ai/parse/stream': [answer] });
    await expect(collect('x')).rejects.toThrow(message);
  });

  it('ignores a failed renewal and reports the final status', async () => {
    serve({
      '/ai/parse/stream': [() => sse('', 401)],
      '/auth/refresh': [() => new TypeError('Failed to fetch')],
    });
    await expect(collect('x')).rejects.toThrow('Stream error: 401');
  });
});
