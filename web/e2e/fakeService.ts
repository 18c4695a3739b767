import type { Page, Route } from 'playwright-core';
import { BUILD_SERVICE_URL } from './service';

// A service answered from tables inside the test, for pages whose look matters more than their
// data: any account role, assistant replies and failures on demand, no binary to build.

export type Answer = { data: unknown } | { status: number; message: string } | 'unreachable' | { stream: string };

export interface FakeServiceOptions {
  /** "USER" by default; "GUEST" for a guest, "ADMIN" for an administrator. */
  role?: string;
  tasks?: Array<Record<string, unknown>>;
  /** Answers that replace the defaults, by "METHOD /path" without the query. */
  answers?: Record<string, Answer | (() => Answer)>;
}

const now = new Date().toISOString();

const user = (role: string) => ({
  id: 'u-1',
  role,
  email: role === 'GUEST' ? null : 'lin@example.com',
  nickname: role === 'GUEST' ? '游客' : '林小满',
  avatar: null,
  hasPassword: true,
});

const provider = (id: string, name: string, kind: string, isDefault: boolean) => ({
  id,
  name,
  provider: kind,
  baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
  apiKey: '****abcd',
  model: kind === 'bailian' ? 'paraformer-v2' : 'qwen-max',
  temperature: 0.7,
  maxTokens: 4096,
  isDefault,
  isActive: true,
});

function defaults(role: string, tasks: Array<Record<string, unknown>>): Record<string, Answer> {
  const signIn = { data: { accessToken: 'fake-access', refreshToken: 'fake-refresh', user: user(role) } };
  return {
    'POST /auth/guest': signIn,
    'POST /auth/refresh': signIn,
    'GET /users/me': { data: user(role) },
    'GET /tasks/page': { data: { tasks, nextCursor: null } },
    'GET /tasks/trash/page': { data: { tasks: [], nextCursor: null } },
    'GET /task-lists': { data: [{ id: 'l-1', name: '工作', color: '#3B82F6', order: 1, userId: 'u-1', createdAt: now }] },
    'GET /notifications': {
      data: { notifications: [{ id: 'n-1', title: '任务提醒', body: '写周报 快到截止时间了', isRead: false, createdAt: now }], unreadCount: 1 },
    },
    'GET /notifications/preference': { data: { pushEnabled: true } },
    'GET /auth/sessions': { data: { sessions: [{ id: 's-1', deviceName: 'MacBook Pro', createdAt: now, lastUsedAt: now }], currentSessionId: 's-1' } },
    'GET /ai/preferences': { data: { success: true, data: { chronotype: 'intermediate', energySlots: [] } } },
    'GET /admin/stats': { data: { totalUsers: 12, todayNewUsers: 2, todayActiveUsers: 5, roleDistribution: { USER: 9, GUEST: 2, ADMIN: 1 } } },
    'GET /admin/users': {
      data: {
        list: [
          {
            id: 'u-1', nickname: '林小满', email: 'lin@example.com', role: 'ADMIN', createdAt: now, activeDays: 12, maxStreak: 5,
            taskCreated: 40, taskCompleted: 31, pomodoroCount: 18, deviceCount: 2, hasPassword: true,
          },
        ],
        total: 1,
      },
    },
    'GET /admin/legal': {
      data: [
        { id: 'd-2', type: 'privacy', version: '1.1', content: '我们只收集提供服务所需的信息。', isActive: true, createdAt: now },
        { id: 'd-1', type: 'terms', version: '1.0', content: '使用本服务即表示同意本协议。', isActive: false, createdAt: now },
      ],
    },
    'GET /admin/ai/providers': { data: [provider('p-1', '阿里云百炼', 'bailey', true), provider('p-2', 'DeepSeek', 'deepseek', false)] },
    'GET /admin/speech/providers': { data: [provider('p-3', '阿里云百炼语音识别', 'bailian', true)] },
  };
}

/** Keys of recurring paths with an id in them, so one entry answers every id. */
const generic = (method: string, path: string) =>
  `${method} ${path.replace(/^\/tasks\/[^/]+\/(history|reminders|dependencies)$/, '/tasks/:id/$1')}`;

/** Answers the page's requests for the built-in service address from tables. */
export async function routeFakeService(page: Page, options: FakeServiceOptions = {}): Promise<void> {
  const table = { ...defaults(options.role ?? 'USER', options.tasks ?? []), ...options.answers };
  await page.route(`${BUILD_SERVICE_URL}/**`, async (route: Route) => {
    const request = route.request();
    const url = new URL(request.url());
    const path = url.pathname.replace(/^\/api\/v1/, '');
    const origin = request.headers().origin;
    const cors = {
      'Access-Control-Allow-Origin': origin ?? '*',
      'Access-Control-Allow-Headers': '*',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE',
    };
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    if (path === '/events') {
      return route.fulfill({
        status: 200,
        headers: { ...cors, 'Content-Type': 'text/event-stream; charset=utf-8' },
        body: 'retry: 60000\n\nevent: ready\ndata: {"version":0}\n\n',
      });
    }
    const key = `${request.method()} ${path}`;
    const entry = table[key] ?? table[generic(request.method(), path)];
    const answer: Answer = typeof entry === 'function' ? entry() : entry ?? { data: request.method() === 'GET' ? [] : null };
    if (answer === 'unreachable') return route.abort('connectionrefused');
    if ('stream' in answer) {
      return route.fulfill({ status: 200, headers: { ...cors, 'Content-Type': 'text/event-stream; charset=utf-8' }, body: answer.stream });
    }
    const [status, body] =
      'data' in answer ? [200, { code: 200, message: 'ok', data: answer.data }] : [answer.status, { code: answer.status, message: answer.message, data: null }];
    return route.fulfill({ status, headers: { ...cors, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  });
}
