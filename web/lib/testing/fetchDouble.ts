import { vi } from 'vitest';

export interface EnvelopeOptions {
  code?: number;
  message?: string;
  status?: number;
}

/** A service answer in the response envelope. */
export function envelope(data: unknown = null, { code = 200, message = '', status = 200 }: EnvelopeOptions = {}): Response {
  return new Response(JSON.stringify({ code, message, data }), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: RequestInit['body'];
}

type Answer = Response | Error | string;
type Responder = (request: SentRequest) => Answer | Promise<Answer>;

/**
 * A fetch stand-in: records every request and answers through `respond`; an Error or a
 * text answer is thrown, as a failing fetch layer would.
 */
export function fetchDouble(respond: Responder) {
  const requests: SentRequest[] = [];
  const fetch = vi.fn(async (input: string | URL | Request, init: RequestInit = {}) => {
    const request: SentRequest = {
      url: String(input),
      method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: init.body,
    };
    requests.push(request);
    const answer = await respond(request);
    if (answer instanceof Response) return answer;
    throw answer;
  });
  return { fetch, requests };
}

/**
 * Answers by path (after "/api/v1", query included): each path has a list of answer makers
 * used in turn, the last one for every later request.
 */
export function routeTable(table: Record<string, Array<() => Answer>>): Responder {
  const used: Record<string, number> = {};
  return ({ url }) => {
    const path = url.replace(/^.*?\/api\/v1/, '');
    const makers = table[path];
    if (!makers?.length) throw new Error(`unexpected request to ${path}`);
    const index = Math.min(used[path] ?? 0, makers.length - 1);
    used[path] = index + 1;
    return makers[index]();
  };
}

/** Replaces the global fetch with a route table for one test file; returns what it was sent. */
export function stubFetch(table: Parameters<typeof routeTable>[0]): SentRequest[] {
  const double = fetchDouble(routeTable(table));
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}

/** The first pages of the open and of the done tasks, as the task store asks for them. */
export const OPEN_TASKS = '/tasks/page?limit=1000&state=open';
export const DONE_TASKS = '/tasks/page?limit=1000&state=done';

/** A page of tasks in the envelope: the last one unless a `nextCursor` is given. */
export const taskPage = (tasks: unknown[] = [], nextCursor: string | null = null) => envelope({ tasks, nextCursor });
