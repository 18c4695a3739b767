import { beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, type SentRequest } from '../testing/fetchDouble';
import { aiApi } from './aiApi';
import { authApi } from './authApi';
import { api } from './client';
import { notificationApi } from './notificationApi';
import { pomodoroApi } from './pomodoroApi';
import { taskApi } from './taskApi';
import { taskListApi } from './taskListApi';
import { userApi } from './userApi';

let requests: SentRequest[];

beforeEach(() => {
  const double = fetchDouble(() => envelope({}));
  requests = double.requests;
  vi.stubGlobal('fetch', double.fetch);
  localStorage.setItem('web:corvane_access_token', '"a1"');
});

const sent = () => {
  const { url, method, body, headers } = requests[0];
  return {
    call: `${method} ${url.replace(/^.*?\/api\/v1/, '')}`,
    body: typeof body === 'string' ? JSON.parse(body) : body,
    withToken: headers.authorization === 'Bearer a1',
  };
};

type Case = [string, () => Promise<unknown>, string, unknown, boolean];

const CATALOGUE: Case[] = [
  ['authApi.guest', () => authApi.guest('d1'), 'POST /auth/guest', { deviceId: 'd1' }, false],
  ['authApi.sendEmailCode', () => authApi.sendEmailCode('a@b.c'), 'POST /auth/email/send-code', { email: 'a@b.c' }, false],
  ['authApi.emailLogin', () => authApi.emailLogin('a@b.c', '123456', 'd1'), 'POST /auth/email/login', { email: 'a@b.c', code: '123456', deviceId: 'd1' }, false],
  ['authApi.passwordLogin', () => authApi.passwordLogin('a@b.c', 'pw', 'd1'), 'POST /auth/email/login-password', { email: 'a@b.c', password: 'pw', deviceId: 'd1' }, false],
  ['authApi.setPassword', () => authApi.setPassword('a@b.c', '123456', 'pw'), 'POST /auth/password/set', { email: 'a@b.c', code: '123456', password: 'pw' }, true],
  ['authApi.changePassword', () => authApi.changePassword('old', 'new'), 'POST /auth/password/change', { oldPassword: 'old', newPassword: 'new' }, true],
  ['authApi.resetPassword', () => authApi.resetPassword('a@b.c', '123456', 'new'), 'POST /auth/password/reset', { email: 'a@b.c', code: '123456', newPassword: 'new' }, false],
  ['authApi.getSessions', () => authApi.getSessions(), 'GET /auth/sessions?limit=100', undefined, true],
  ['authApi.revokeSession', () => authApi.revokeSession('s1'), 'DELETE /auth/sessions/s1', undefined, true],
  ['authApi.revokeOtherSessions', () => authApi.revokeOtherSessions(), 'DELETE /auth/sessions/others', undefined, true],
  ['authApi.bindEmail', () => authApi.bindEmail('a@b.c', '123456'), 'POST /auth/bind/email', { email: 'a@b.c', code: '123456' }, true],
  ['authApi.wechat', () => authApi.wechat('wx', 'd1', 'open'), 'POST /auth/wechat', { code: 'wx', deviceId: 'd1', type: 'open' }, false],
  [
    'authApi.getWechatAuthUrl',
    () => authApi.getWechatAuthUrl('https://corvane.example/desktop-callback.html?a=1&b=2'),
    'GET /auth/wechat/auth-url?redirectUri=https%3A%2F%2Fcorvane.example%2Fdesktop-callback.html%3Fa%3D1%26b%3D2&type=open',
    undefined,
    false,
  ],
  ['userApi.me', () => userApi.me(), 'GET /users/me', undefined, true],
  ['userApi.update', () => userApi.update({ nickname: '小明' }), 'PATCH /users/me', { nickname: '小明' }, true],
  ['taskApi.listPage first open', () => taskApi.listPage(null, 'open'), 'GET /tasks/page?limit=1000&state=open', undefined, true],
  [
    'taskApi.listPage after a cursor',
    () => taskApi.listPage('2026-01-01T00:00:00.000Z~a b', 'done'),
    'GET /tasks/page?limit=1000&state=done&cursor=2026-01-01T00%3A00%3A00.000Z~a%20b',
    undefined,
    true,
  ],
  ['taskApi.create', () => taskApi.create({ title: '开会' }), 'POST /tasks', { title: '开会' }, true],
  ['taskApi.update', () => taskApi.update('t1', { title: 'x' }), 'PATCH /tasks/t1', { title: 'x' }, true],
  ['taskApi.remove', () => taskApi.remove('t1'), 'DELETE /tasks/t1', undefined, true],
  ['taskApi.listTrashPage', () => taskApi.listTrashPage('c~1'), 'GET /tasks/trash/page?limit=1000&cursor=c~1', undefined, true],
  ['taskApi.restore', () => taskApi.restore('t1'), 'POST /tasks/t1/restore', undefined, true],
  ['taskApi.permanentDelete', () => taskApi.permanentDelete('t1'), 'DELETE /tasks/t1/permanent', undefined, true],
  ['taskApi.getHistory', () => taskApi.getHistory('t1'), 'GET /tasks/t1/history', undefined, true],
  ['taskApi.completeInstance', () => taskApi.completeInstance('t1', '2025-06-01'), 'POST /tasks/t1/complete-instance', { scheduledDate: '2025-06-01' }, true],
  ['taskApi.skipInstance', () => taskApi.skipInstance('t1', '2025-06-01'), 'POST /tasks/t1/skip-instance', { scheduledDate: '2025-06-01' }, true],
  ['taskApi.getReminders', () => taskApi.getReminders('t1'), 'GET /tasks/t1/reminders', undefined, true],
  ['taskApi.createReminder', () => taskApi.createReminder('t1', 'before', 15), 'POST /tasks/t1/reminders', { type: 'before', offsetMinutes: 15 }, true],
  ['taskApi.deleteReminder', () => taskApi.deleteReminder('t1', 'r1'), 'DELETE /tasks/t1/reminders/r1', undefined, true],
  ['taskApi.getDependencies', () => taskApi.getDependencies('t1'), 'GET /tasks/t1/dependencies', undefined, true],
  ['taskApi.addDependency', () => taskApi.addDependency('t1', 't2'), 'POST /tasks/t1/dependencies', { dependsOnId: 't2' }, true],
  ['taskApi.removeDependency', () => taskApi.removeDependency('t1', 'd1'), 'DELETE /tasks/t1/dependencies/d1', undefined, true],
  ['taskListApi.list', () => taskListApi.list(), 'GET /task-lists', undefined, true],
  ['taskListApi.create', () => taskListApi.create('工作', '#3B82F6'), 'POST /task-lists', { name: '工作', color: '#3B82F6' }, true],
  ['taskListApi.remove', () => taskListApi.remove('l1'), 'DELETE /task-lists/l1', undefined, true],
  ['pomodoroApi.create', () => pomodoroApi.create(1500), 'POST /pomodoros', { duration: 1500 }, true],
  ['pomodoroApi.complete', () => pomodoroApi.complete('p1'), 'POST /pomodoros/p1/complete', undefined, true],
  ['aiApi.generateSchedule', () => aiApi.generateSchedule(), 'POST /ai/schedule', undefined, true],
  ['aiApi.getPreferences', () => aiApi.getPreferences(), 'GET /ai/preferences', undefined, true],
  ['aiApi.updatePreferences', () => aiApi.updatePreferences('lark', ['L4']), 'PUT /ai/preferences', { chronotype: 'lark', energySlots: ['L4'] }, true],
  ['notificationApi.list', () => notificationApi.list(), 'GET /notifications?limit=20&offset=0', undefined, true],
  ['notificationApi.markAsRead one', () => notificationApi.markAsRead('n1'), 'POST /notifications/read', { id: 'n1' }, true],
  ['notificationApi.markAsRead all', () => notificationApi.markAsRead(), 'POST /notifications/read', {}, true],
  ['notificationApi.delete one', () => notificationApi.delete('n 1'), 'DELETE /notifications?id=n%201', undefined, true],
  ['notificationApi.delete all', () => notificationApi.delete(), 'DELETE /notifications', undefined, true],
  ['notificationApi.getPreference', () => notificationApi.getPreference(), 'GET /notifications/preference', undefined, true],
  ['api for administration', () => api.get('/admin/stats'), 'GET /admin/stats', undefined, true],
];

describe('service API catalogue', () => {
  it.each(CATALOGUE)('%s', async (_name, call, expectedCall, body, withToken) => {
    await call();
    expect(sent()).toEqual({ call: expectedCall, body, withToken });
  });

  it('chat sends the message with the last six entries of the conversation as role and content', async () => {
    const history = Array.from({ length: 8 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `m${i}`, id: i }));
    await aiApi.chat('下一步？', history);
    expect(sent().body).toEqual({
      message: '下一步？',
      context: { messages: history.slice(2).map(({ role, content }) => ({ role, content })) },
    });
  });

  it('uploadAvatar posts the image as the form field "avatar" named avatar.jpg', async () => {
    await userApi.uploadAvatar(new Blob(['jpeg'], { type: 'image/jpeg' }));
    const form = requests[0].body as FormData;
    expect(sent().call).toBe('POST /users/me/avatar');
    expect((form.get('avatar') as File).name).toBe('avatar.jpg');
  });
});
