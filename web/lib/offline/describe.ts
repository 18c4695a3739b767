import { ApiError } from '../api/errors';
import type { Task } from '../tasks/types';
import type { TaskOperation } from './operations';

/** Whether the service has said no for good: a client error other than "too soon" or "too slow". */
export function isFinalRefusal(error: unknown): boolean {
  return error instanceof ApiError && error.status >= 400 && error.status < 500 && error.status !== 408 && error.status !== 429;
}

const quoted = (text: unknown) => (typeof text === 'string' && text ? `「${text}」` : '');

/** The change as the user made it, e.g. 新建任务「写周报」. */
export function describeOperation(operation: TaskOperation, tasks: readonly Task[]): string {
  const titleOf = (taskId: string) => quoted(tasks.find((t) => t.id === taskId)?.title);
  switch (operation.kind) {
    case 'createTask':
      return `新建任务${quoted(operation.body.title)}`;
    case 'createList':
      return `新建清单${quoted(operation.name)}`;
    case 'deleteList':
      return '删除清单';
    case 'updateTask':
      return `修改任务${quoted(operation.changes.title) || titleOf(operation.taskId)}`;
    case 'deleteTask':
      return `删除任务${titleOf(operation.taskId)}`;
    case 'restoreTask':
      return `恢复任务${titleOf(operation.taskId)}`;
    case 'purgeTask':
      return `永久删除任务${titleOf(operation.taskId)}`;
    case 'createReminder':
    case 'deleteReminder':
      return `修改任务${titleOf(operation.taskId)}的提醒`;
    case 'completeInstance':
      return `完成任务${titleOf(operation.taskId)}的一次重复`;
    case 'skipInstance':
      return `跳过任务${titleOf(operation.taskId)}的一次重复`;
    case 'addDependency':
    case 'removeDependency':
      return `修改任务${titleOf(operation.taskId)}的依赖`;
  }
}

export const refusalMessage = (what: string, reason: string) => `离线修改未能同步：${what}（${reason}）`;
