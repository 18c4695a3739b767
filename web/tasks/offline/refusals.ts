import { ApiError } from '../../lib/api/errors';
import type { PendingOperation } from '../desktopStore';
import type { Task } from '../model/types';

/** Whether the service has said no for good: a client error other than "too soon" or "too slow". */
export function isFinalRefusal(error: unknown): boolean {
  return error instanceof ApiError && error.status >= 400 && error.status < 500 && error.status !== 408 && error.status !== 429;
}

const quoted = (text: unknown) => (typeof text === 'string' && text ? `「${text}」` : '');

/** The change as the user made it, e.g. 新建任务「写周报」. */
export function describeOperation(operation: PendingOperation, tasks: readonly Task[]): string {
  const body = (operation.body ?? {}) as Record<string, unknown>;
  const taskId = /^\/tasks\/([^/]+)/.exec(operation.path)?.[1];
  const title = quoted(body.title ?? tasks.find((t) => t.id === taskId)?.title);
  if (operation.path === '/tasks') return `新建任务${title}`;
  if (operation.path === '/task-lists') return `新建清单${quoted(body.name)}`;
  if (operation.path.startsWith('/task-lists/')) return '删除清单';
  if (operation.path.includes('/reminders')) return `修改任务${title}的提醒`;
  if (operation.path.endsWith('/restore')) return `恢复任务${title}`;
  if (operation.path.endsWith('/permanent')) return `永久删除任务${title}`;
  return operation.method === 'DELETE' ? `删除任务${title}` : `修改任务${title}`;
}

export const refusalMessage = (what: string, reason: string) => `离线修改未能同步：${what}（${reason}）`;
